#!/usr/bin/python3
"""Writes the small sample set in samples/: two DXF drawings (written here
line by line, R12 ASCII with the GBK code page, as many Chinese drawings are)
and one vector PDF with Chinese text (drawn with Cairo, which embeds the
subset of Noto Sans CJK it uses). Run again to rebuild them; the output is the same every time."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "samples")


class Dxf:
    def __init__(self):
        self.entities = []
        self.layers = {"0": 7}

    def layer(self, name, colour):
        self.layers[name] = colour

    def add(self, kind, layer, *pairs):
        self.entities.append((kind, layer, pairs))

    def line(self, layer, x1, y1, x2, y2):
        self.add("LINE", layer, (10, x1), (20, y1), (11, x2), (21, y2))

    def circle(self, layer, x, y, r):
        self.add("CIRCLE", layer, (10, x), (20, y), (40, r))

    def arc(self, layer, x, y, r, a1, a2):
        self.add("ARC", layer, (10, x), (20, y), (40, r), (50, a1), (51, a2))

    def text(self, layer, x, y, height, value):
        self.add("TEXT", layer, (10, x), (20, y), (40, height), (1, value))

    def rect(self, layer, x1, y1, x2, y2):
        self.line(layer, x1, y1, x2, y1)
        self.line(layer, x2, y1, x2, y2)
        self.line(layer, x2, y2, x1, y2)
        self.line(layer, x1, y2, x1, y1)

    def save(self, path, extmin, extmax):
        out = []

        def pair(code, value):
            if isinstance(value, float):
                value = ("%.6f" % value).rstrip("0").rstrip(".") or "0"
            out.append("%3d" % code)
            out.append(str(value))

        pair(0, "SECTION"); pair(2, "HEADER")
        pair(9, "$ACADVER"); pair(1, "AC1009")
        pair(9, "$DWGCODEPAGE"); pair(3, "ANSI_936")
        pair(9, "$INSUNITS"); pair(70, 4)
        pair(9, "$EXTMIN"); pair(10, float(extmin[0])); pair(20, float(extmin[1])); pair(30, 0.0)
        pair(9, "$EXTMAX"); pair(10, float(extmax[0])); pair(20, float(extmax[1])); pair(30, 0.0)
        pair(0, "ENDSEC")
        pair(0, "SECTION"); pair(2, "TABLES")
        pair(0, "TABLE"); pair(2, "LTYPE"); pair(70, 1)
        pair(0, "LTYPE"); pair(2, "CONTINUOUS"); pair(70, 0); pair(3, "Solid line")
        pair(72, 65); pair(73, 0); pair(40, 0.0)
        pair(0, "ENDTAB")
        pair(0, "TABLE"); pair(2, "LAYER"); pair(70, len(self.layers))
        for name, colour in self.layers.items():
            pair(0, "LAYER"); pair(2, name); pair(70, 0); pair(62, colour); pair(6, "CONTINUOUS")
        pair(0, "ENDTAB")
        pair(0, "TABLE"); pair(2, "STYLE"); pair(70, 1)
        pair(0, "STYLE"); pair(2, "STANDARD"); pair(70, 0); pair(40, 0.0); pair(41, 1.0)
        pair(50, 0.0); pair(71, 0); pair(42, 2.5); pair(3, "txt"); pair(4, "gbcbig")
        pair(0, "ENDTAB")
        pair(0, "ENDSEC")
        pair(0, "SECTION"); pair(2, "ENTITIES")
        for kind, layer, pairs in self.entities:
            pair(0, kind); pair(8, layer)
            for code, value in pairs:
                pair(code, float(value) if isinstance(value, (int, float)) and code < 60 else value)
        pair(0, "ENDSEC")
        pair(0, "EOF")
        with open(path, "wb") as f:
            f.write(("\r\n".join(out) + "\r\n").encode("gbk"))


def floor_plan(path):
    d = Dxf()
    d.layer("墙体", 7)
    d.layer("门窗", 4)
    d.layer("标注", 1)
    d.rect("墙体", 0, 0, 12000, 8000)
    d.rect("墙体", 240, 240, 11760, 7760)
    d.line("墙体", 6000, 240, 6000, 4500)
    d.line("墙体", 240, 4500, 11760, 4500)
    # A door swing: leaf and arc.
    d.line("门窗", 6000, 5400, 6900, 5400)
    d.arc("门窗", 6000, 4500, 900, 0, 90)
    for x in (2000, 8500):
        d.rect("门窗", x, -60, x + 1500, 300)
    d.text("标注", 2200, 2200, 350, "客厅")
    d.text("标注", 8200, 2200, 350, "卧室")
    d.text("标注", 5200, 6200, 350, "厨房")
    d.text("标注", 300, -900, 300, "一层平面图  比例 1:100")
    d.save(path, (0, -900), (12000, 8000))


def flange(path):
    d = Dxf()
    d.layer("轮廓", 7)
    d.layer("中心线", 1)
    d.layer("文字", 3)
    d.circle("轮廓", 0, 0, 60)
    d.circle("轮廓", 0, 0, 25)
    for i in range(6):
        a = math.radians(60 * i)
        d.circle("轮廓", 45 * math.cos(a), 45 * math.sin(a), 6)
    d.line("中心线", -75, 0, 75, 0)
    d.line("中心线", 0, -75, 0, 75)
    d.circle("中心线", 0, 0, 45)
    d.text("文字", -60, -95, 7, "法兰盘  6×Φ12 均布")
    d.text("文字", -60, -108, 5, "材料：Q235")
    d.save(path, (-75, -110), (75, 75))


def pdf_sheet(path):
    import cairo

    w, h = 842, 595  # A4 landscape, in points
    surface = cairo.PDFSurface(path, w, h)
    surface.set_metadata(cairo.PDFMetadata.TITLE, "示例零件图")
    surface.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2026-01-01T00:00:00Z")
    c = cairo.Context(surface)
    c.set_source_rgb(0, 0, 0)

    def rect(x, y, rw, rh, width):
        c.set_line_width(width)
        c.rectangle(x, y, rw, rh)
        c.stroke()

    def text(x, y, size, value):
        c.select_font_face("Noto Sans CJK SC", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
        c.set_font_size(size)
        c.move_to(x, y)
        c.show_text(value)

    rect(20, 20, w - 40, h - 40, 1.2)
    rect(w - 260, h - 90, 240, 70, 0.6)
    c.move_to(w - 260, h - 55)
    c.line_to(w - 20, h - 55)
    c.stroke()
    text(w - 250, h - 64, 14, "示例零件图")
    text(w - 250, h - 30, 10, "比例 1:1    图号 VL-001")
    # A plate with four holes and its centre lines.
    rect(120, 215, 360, 220, 1.0)
    for x in (180, 420):
        for y in (265, 385):
            c.arc(x, y, 18, 0, 2 * math.pi)
            c.stroke()
    c.set_line_width(0.5)
    c.set_dash([6, 3])
    c.move_to(100, 325)
    c.line_to(500, 325)
    c.move_to(300, 195)
    c.line_to(300, 455)
    c.stroke()
    c.set_dash([])
    text(120, 195, 12, "钢板 360×220，四孔 Φ36")
    surface.finish()


def main():
    os.makedirs(OUT, exist_ok=True)
    floor_plan(os.path.join(OUT, "一层平面图.dxf"))
    flange(os.path.join(OUT, "flange.dxf"))
    pdf_sheet(os.path.join(OUT, "示例零件图.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
