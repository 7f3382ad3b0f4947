#!/usr/bin/python3
"""Compares what the Windows program's built-in engine wrote with what the
Debian build wrote from the same sources: the same pages and page sizes, the
same text (pdftotext), PDFs that qpdf finds sound, and drawings with the same
entities by type that ezdxf's audit accepts.

    compare_engine_outputs.py WINDOWS_DIR DEBIAN_DIR

Each folder holds the outputs under the same names (*.pdf, *.dxf). Prints one
line per file and exits non-zero on any difference.
"""
import pathlib
import subprocess
import sys
from collections import Counter


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def pdf_facts(path):
    info = run("pdfinfo", str(path))
    pages = sizes = None
    for line in info.splitlines():
        if line.startswith("Pages:"):
            pages = int(line.split()[1])
        if line.startswith("Page size:"):
            parts = line.split()
            sizes = (round(float(parts[2])), round(float(parts[4])))
    subprocess.run(["qpdf", "--check", str(path)], check=True, capture_output=True)
    text = " ".join(run("pdftotext", "-layout", str(path), "-").split())
    return {"pages": pages, "page size": sizes, "text": text}


def dxf_facts(path):
    import ezdxf

    doc = ezdxf.readfile(str(path))
    auditor = doc.audit()
    types = Counter(e.dxftype() for e in doc.modelspace())
    texts = sorted(e.dxf.text for e in doc.modelspace() if e.dxftype() == "TEXT")
    return {"entities by type": dict(sorted(types.items())), "texts": texts,
            "audit errors": len(auditor.errors)}


def main():
    win, deb = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    names = sorted(p.name for p in deb.iterdir() if p.suffix.lower() in (".pdf", ".dxf"))
    if not names:
        print("compare: the Debian build wrote nothing", file=sys.stderr)
        return 1
    failed = 0
    for name in names:
        other = win / name
        if not other.exists():
            print(f"compare {name}: the Windows program wrote no such file")
            failed = 1
            continue
        facts = pdf_facts if name.lower().endswith(".pdf") else dxf_facts
        try:
            a, b = facts(other), facts(deb / name)
        except Exception as e:  # a tool's refusal is a difference too
            print(f"compare {name}: {e}")
            failed = 1
            continue
        diffs = [k for k in b if a[k] != b[k]]
        if name.lower().endswith(".dxf") and a["audit errors"]:
            diffs.append("audit errors")
        if diffs:
            failed = 1
            for k in diffs:
                print(f"compare {name}: {k} differ:\n  Windows: {a[k]}\n  Debian:  {b[k]}")
        else:
            summary = ", ".join(f"{k} {v}" for k, v in b.items() if k != "text" and k != "texts")
            print(f"compare {name}: same ({summary})")
    return failed


if __name__ == "__main__":
    sys.exit(main())
