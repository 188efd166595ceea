#!/usr/bin/python3
"""Makes the small fonts the picture-font tests use, into the folder given as the only argument.

The maker's three pixel fonts are not part of this repository, so stand-ins of the same
PostScript and family names are drawn here: every letter of the script is a block of square
pixels on the face's grid. They are written scrambled (".bin") exactly as the real ones are
stored, plus a few plain faces for the script-face tests: Noto-named faces of several
versions, the old font's family, two files of one further family, a face that lacks U+1838, a
face whose GSUB table lists no 'mong' script, and a family whose bold face comes first.
"""
import os
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

LETTERS = list(range(0x1820, 0x1839))  # the 25 letters U+1820 … U+1838
UPEM = 1024


def pixels_glyph(code, grid):
    """A glyph of square pixels: a column of cells whose pattern depends on the letter."""
    pen = TTGlyphPen(None)
    cell = UPEM // grid
    for row in range(grid // 2):
        for col in range(grid // 2):
            if (code + row * 3 + col) % 4 == 0 or col == 0:
                x0, y0 = col * cell, row * cell
                pen.moveTo((x0, y0))
                pen.lineTo((x0, y0 + cell))
                pen.lineTo((x0 + cell, y0 + cell))
                pen.lineTo((x0 + cell, y0))
                pen.closePath()
    return pen.glyph()


def empty_glyph():
    return TTGlyphPen(None).glyph()


def make_font(path, family, style, post_script, version, grid=16, letters=LETTERS, script="mong"):
    names = [".notdef", "space"] + ["uni%04X" % c for c in letters] + ["uni1820.init"]
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({c: "uni%04X" % c for c in letters})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": empty_glyph(), "space": empty_glyph(), "uni1820.init": pixels_glyph(0x1820 + 1, grid)}
    for c in letters:
        glyphs["uni%04X" % c] = pixels_glyph(c, grid)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (UPEM // 2 if n != ".notdef" else UPEM // 2, 0) for n in names})
    fb.setupHorizontalHeader(ascent=UPEM * 3 // 4, descent=-UPEM // 4)
    fb.setupNameTable({
        "familyName": family,
        "styleName": style,
        "uniqueFontIdentifier": post_script + ";" + version,
        "fullName": family + " " + style,
        "psName": post_script,
        "version": version,
    })
    fb.setupOS2(sTypoAscender=UPEM * 3 // 4, sTypoDescender=-UPEM // 4, usWinAscent=UPEM * 3 // 4,
                usWinDescent=UPEM // 4, usWeightClass=700 if style == "Bold" else 400)
    fb.setupPost()
    fb.setupHead(unitsPerEm=UPEM)
    fea = "languagesystem %s dflt;\nfeature init { sub uni1820 by uni1820.init; } init;\n" % script
    addOpenTypeFeaturesFromString(fb.font, fea)
    fb.save(path)


def scramble(data):
    """XOR with the keystream of the pixel faces: xorshift32 from a fixed seed."""
    state = 0x4B61766F
    out = bytearray(data)
    for i in range(len(out)):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out[i] ^= state & 0xFF
    return bytes(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for family, ps, grid in (("Tesk Pixel", "TeskPixel-Regular", 16),
                             ("Tesk Pixel Qorin", "TeskPixelQorin-Regular", 16),
                             ("Tesk Pixel Mini", "TeskPixelMini-Regular", 12)):
        plain = os.path.join(out, ps + ".ttf")
        make_font(plain, family, "Regular", ps, "Version 1.000", grid)
        with open(plain, "rb") as f:
            data = f.read()
        with open(os.path.join(out, ps + ".bin"), "wb") as f:
            f.write(scramble(data))
        os.remove(plain)
    for version in ("2.001", "2.003", "2.004", "2.005"):
        make_font(os.path.join(out, "noto-%s.ttf" % version), "Noto Sans Mongolian", "Regular",
                  "NotoSansMongolian-Regular", "Version %s; test" % version)
    make_font(os.path.join(out, "noto-plain.ttf"), "Noto Sans Mongolian", "Regular", "NotoSansMongolian-Regular",
              "Test build")
    make_font(os.path.join(out, "old.ttf"), "Noto Sans Mongolian Kavor", "Regular",
              "NotoSansMongolianKavor-Regular", "Version 1.0")
    make_font(os.path.join(out, "script-a.ttf"), "Kavor Test Script", "Regular", "KavorTestScript-A", "Version 1.0")
    make_font(os.path.join(out, "script-b.ttf"), "Kavor Test Script", "Regular", "KavorTestScript-B", "Version 1.0")
    make_font(os.path.join(out, "gap.ttf"), "Kavor Gap Script", "Regular", "KavorGapScript-Regular", "Version 1.0",
              letters=LETTERS[:-1])
    make_font(os.path.join(out, "latin.ttf"), "Kavor Latin Script", "Regular", "KavorLatinScript-Regular",
              "Version 1.0", script="latn")
    make_font(os.path.join(out, "bold-first-bold.ttf"), "Kavor Two Styles", "Bold", "KavorTwoStyles-Bold", "Version 1.0")
    make_font(os.path.join(out, "bold-first-regular.ttf"), "Kavor Two Styles", "Regular", "KavorTwoStyles-Regular",
              "Version 1.0")


if __name__ == "__main__":
    main()
