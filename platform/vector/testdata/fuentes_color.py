#!/usr/bin/python3
"""Writes the two tiny colour fonts of the rasteriser's tests (needs python3-fonttools only
to regenerate them; the .ttf files are kept next to this script).

colr.ttf  - COLR v0 / CPAL: "A" is a red square with a blue bar over it, "B" a square in the
            text colour (palette index 0xFFFF) under a green bar, "C" a plain outline.
sbix.ttf  - sbix: "A" is a 16 x 16 PNG at 16 ppem, left half red, right half blue; "C" has
            an outline and no bitmap.

Both have 1000 units per em, glyphs .notdef, A, B, C (ids 0..3) and layer glyphs after them.
"""
import struct
import sys
import zlib
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import sbixGlyph, sbixStrike
from fontTools.colorLib.builder import buildCOLR, buildCPAL

UPEM = 1000


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def base(order, glyphs, name):
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C"})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (1000, 0) for g in order})
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": name, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
    fb.setupPost()
    return fb


def colr(path):
    order = [".notdef", "A", "B", "C", "square", "bar", "greenbar"]
    glyphs = {
        ".notdef": empty(),
        "A": rect(100, 0, 900, 800),
        "B": rect(100, 0, 900, 800),
        "C": rect(200, 100, 800, 700),
        "square": rect(100, 0, 900, 800),
        "bar": rect(100, 300, 900, 500),
        "greenbar": rect(100, 300, 900, 500),
    }
    fb = base(order, glyphs, "Vorsk Test COLR")
    font = fb.font
    font["COLR"] = buildCOLR({"A": [("square", 0), ("bar", 1)], "B": [("square", 0xFFFF), ("greenbar", 2)]})
    font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0), (0.0, 0.8, 0.0, 1.0)]])
    font.save(path)


def png_rgba(w, h, pixel):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def sbix(path):
    order = [".notdef", "A", "B", "C"]
    glyphs = {".notdef": empty(), "A": empty(), "B": empty(), "C": rect(200, 100, 800, 700)}
    fb = base(order, glyphs, "Vorsk Test sbix")
    font = fb.font
    table = newTable("sbix")
    strike = sbixStrike.Strike(ppem=16, resolution=72)
    red_blue = png_rgba(16, 16, lambda x, y: (255, 0, 0, 255) if x < 8 else (0, 0, 255, 255))
    strike.glyphs["A"] = sbixGlyph.Glyph(glyphName="A", graphicType="png ", originOffsetX=0, originOffsetY=0,
                                         imageData=red_blue)
    table.strikes[16] = strike
    font["sbix"] = table
    font.save(path)


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    colr(str(out / "colr.ttf"))
    sbix(str(out / "sbix.ttf"))
