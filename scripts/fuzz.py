#!/usr/bin/python3
"""Runs the engine's three readers (DXF, DWG and PDF) on mutated files for a
fixed time, outside the test suite, and keeps every input that crashed the
program, hung it, or ran past its budget.

    scripts/fuzz.py [--cli build/velloran-cli] [--minutes 10] [--seed N]
                    [--max-seconds 5] [--max-memory 256M] [--out fuzz-findings]
                    SEED_FILE_OR_FOLDER...

Each round takes a seed (a .dxf, .dwg or .pdf from the arguments), mutates it
(bytes flipped, ranges cut, repeated or swapped, numbers made huge, negative
or not numbers, the file cut short) and converts it with
`velloran-cli --engine builtin` under the given budgets. A run must end with
exit status 0 or 1 (converted, or refused with a message); within the time
budget and a margin; and, measured by the system, within the memory budget
and a margin. Anything else is a finding: the input is copied to the output
folder with a line in findings.tsv saying what happened. A finding becomes a
fixture in the table of hostile files (tests/engine/hostile_test.cpp).

The mutations are chosen by a seeded random generator: the same --seed and
seeds give the same inputs, so a finding can be made again.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = (".dxf", ".dwg", ".pdf")
# What the program may use beyond its budget: the program itself, its
# libraries and the fonts (measured: some 60 MB), and the time to start and
# write the result.
MEMORY_MARGIN = 128 << 20
TIME_MARGIN = 5.0


def size_bytes(text):
    m = re.fullmatch(r"(\d+(?:\.\d+)?)([MG])B?", text.strip().upper())
    if not m:
        raise argparse.ArgumentTypeError("大小应写作 256M、1G 这样的形式")
    return int(float(m.group(1)) * (1 << (20 if m.group(2) == "M" else 30)))


def seeds_of(paths):
    found = []
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                found += [os.path.join(root, f) for f in files if f.lower().endswith(KINDS)]
        elif p.lower().endswith(KINDS):
            found.append(p)
    # Large seeds make slow rounds: the readers' faults show on small files.
    return sorted(f for f in found if os.path.getsize(f) <= 4 << 20)


NUMBER = re.compile(rb"-?\d+(?:\.\d+)?")
HOSTILE_NUMBERS = [b"0", b"-1", b"1e308", b"-1e308", b"nan", b"inf", b"99999999999", b"2147483648",
                   b"4294967295", b"1e-308", b"65535", b"100000"]


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if not data:
            break
        how = rng.randrange(7)
        at = rng.randrange(len(data))
        if how == 0:  # flipped bytes
            for i in range(at, min(len(data), at + rng.randint(1, 8))):
                data[i] ^= 1 << rng.randrange(8)
        elif how == 1:  # a range cut out
            del data[at:at + rng.randint(1, 256)]
        elif how == 2:  # a range repeated
            piece = data[at:at + rng.randint(1, 512)]
            data[at:at] = piece * rng.randint(2, 64)
        elif how == 3:  # two ranges swapped
            other = rng.randrange(len(data))
            n = rng.randint(1, 128)
            a, b = sorted((at, other))
            if a + n <= b:
                data[a:a + n], data[b:b + n] = data[b:b + n], data[a:a + n]
        elif how == 4:  # a number made hostile
            numbers = list(NUMBER.finditer(data, at)) or list(NUMBER.finditer(data))
            if numbers:
                m = numbers[rng.randrange(min(len(numbers), 32))]
                data[m.start():m.end()] = rng.choice(HOSTILE_NUMBERS)
        elif how == 5:  # the file cut short
            del data[at:]
        else:  # random bytes
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
    return bytes(data)


def run(cli, path, out_dir, args):
    """Converts `path`; returns (status, seconds, peak bytes). Status is the
    exit code, or -signal, or None when it had to be killed."""
    ext = os.path.splitext(path)[1].lower()
    to = ["--to", "dxf"] if ext == ".pdf" else []
    argv = [cli, "--engine", "builtin", "--jobs", "1", "--max-seconds", str(args.max_seconds),
            "--max-memory", str(args.max_memory >> 20) + "M", "-o", out_dir] + to + [path]
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    limit = start + args.max_seconds + TIME_MARGIN * 4
    status = None
    while True:
        # wait4 gives this child's own peak memory (kilobytes on Linux).
        pid, code, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            status = os.waitstatus_to_exitcode(code)
            break
        if time.monotonic() > limit:
            proc.kill()
            _, _, usage = os.wait4(proc.pid, 0)
            break
        time.sleep(0.01)
    proc.returncode = 0  # reaped above
    return status, time.monotonic() - start, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description="Fuzzes the engine's readers through velloran-cli.")
    parser.add_argument("seeds", nargs="+")
    parser.add_argument("--cli", default=os.path.join(HERE, "..", "build", "velloran-cli"))
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-seconds", type=int, default=5)
    parser.add_argument("--max-memory", type=size_bytes, default=256 << 20)
    parser.add_argument("--out", default="fuzz-findings")
    args = parser.parse_args()

    seeds = seeds_of(args.seeds)
    if not seeds:
        sys.exit("没有找到 DXF、DWG 或 PDF 种子文件。")
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    deadline = time.monotonic() + args.minutes * 60
    rounds = findings = 0
    with tempfile.TemporaryDirectory(prefix="velloran-fuzz-") as work, \
            open(os.path.join(args.out, "findings.tsv"), "a", encoding="utf-8") as log:
        while time.monotonic() < deadline:
            seed = rng.choice(seeds)
            with open(seed, "rb") as f:
                data = mutate(f.read(), rng)
            ext = os.path.splitext(seed)[1].lower()
            case = os.path.join(work, "case" + ext)
            with open(case, "wb") as f:
                f.write(data)
            out_dir = os.path.join(work, "out")
            status, seconds, peak = run(args.cli, case, out_dir, args)
            shutil.rmtree(out_dir, ignore_errors=True)
            rounds += 1
            what = None
            if status is None:
                what = "hang"
            elif status < 0:
                what = "crash (signal %d)" % -status
            elif status not in (0, 1):
                what = "exit %d" % status
            elif seconds > args.max_seconds + TIME_MARGIN:
                what = "time %.1f s" % seconds
            elif peak > args.max_memory + MEMORY_MARGIN:
                what = "memory %d MB" % (peak >> 20)
            if what:
                findings += 1
                name = "finding-%d-%d%s" % (args.seed, rounds, ext)
                shutil.copyfile(case, os.path.join(args.out, name))
                log.write("%s\t%s\t%s\t%.2f\n" % (name, os.path.basename(seed), what, seconds))
                log.flush()
                print("%s: %s (from %s)" % (name, what, os.path.basename(seed)), flush=True)
    print("%d 轮，发现 %d 个问题；结果在 %s。" % (rounds, findings, args.out))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
