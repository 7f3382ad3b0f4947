#!/usr/bin/env python3
"""Writes COUNT generated drawings under ROOT for the cluster test and
benchmark: folders 项目NN/M号楼 holding 平面图.dxf and 立面图.dxf, so the same
file names repeat in every folder. Each drawing is a grid of lines and
circles, enough for the engine to spend a few milliseconds on it.

    make_drawings.py ROOT COUNT
"""
import os
import sys


def drawing(cells: int) -> str:
    lines = ["0", "SECTION", "2", "ENTITIES"]
    for i in range(cells):
        x = (i % 20) * 10.0
        y = (i // 20) * 10.0
        lines += ["0", "LINE", "8", "0", "10", str(x), "20", str(y), "30", "0",
                  "11", str(x + 9), "21", str(y + 9), "31", "0"]
        lines += ["0", "CIRCLE", "8", "0", "10", str(x + 5), "20", str(y + 5), "30", "0", "40", "3.5"]
    lines += ["0", "ENDSEC", "0", "EOF"]
    return "\n".join(lines) + "\n"


def main() -> None:
    root, count = sys.argv[1], int(sys.argv[2])
    text = drawing(400)
    names = ("平面图.dxf", "立面图.dxf")
    for i in range(count):
        pair = i // len(names)
        folder = os.path.join(root, f"项目{pair // 10:02d}", f"{pair % 10}号楼")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, names[i % len(names)]), "w", encoding="ascii") as f:
            f.write(text)


if __name__ == "__main__":
    main()
