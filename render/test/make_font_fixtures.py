#!/usr/bin/python3
"""Makes the font map fixtures of the render tests from a system font with FreeType.

Writes into the output directory:
  font.txt        a "font_map" message in protobuf text form: printable ASCII at 24 pixels, one channel,
                  padding 1, every bitmap delta-coded and deflated except those of odd code points, which
                  are stored raw
  font.expected   per glyph one line "code width rows hex", the padded bitmap FreeType rendered
  hostile_*.txt   small font maps that are wrong in one way each (see HOSTILE)
"""
import argparse
import os
import zlib

import freetype

PADDING = 1
SIZE = 24


def delta(data):
    out = bytearray()
    prev = 0
    for b in data:
        out.append((b - prev) & 0xff)
        prev = b
    return bytes(out)


def record(bitmap, raw):
    if raw:
        return b"\x00" + bitmap
    return b"\x01" + zlib.compress(delta(bitmap), 9)


def escape(data):
    return "".join("\\%03o" % b for b in data)


def glyph_text(code, width, advance, bearing, ascent, descent, offset, size):
    return ("glyphs { character: %d width: %d advance: %r left_bearing: %r ascent: %d descent: %d "
            "glyph_data_offset: %d glyph_data_size: %d }\n"
            % (code, width, float(advance), float(bearing), ascent, descent, offset, size))


def font_text(glyphs, data, cell_w, cell_h, max_ascent, max_descent, cache_w, cache_h, channels=1, extra=""):
    out = "".join(glyphs)
    out += 'material: "/fonts/test.materialc"\n'
    out += "max_ascent: %r\nmax_descent: %r\n" % (float(max_ascent), float(max_descent))
    out += "cache_width: %d\ncache_height: %d\n" % (cache_w, cache_h)
    out += "glyph_padding: %d\ncache_cell_width: %d\ncache_cell_height: %d\n" % (PADDING, cell_w, cell_h)
    out += "glyph_channels: %d\ncache_cell_max_ascent: %d\n" % (channels, max_ascent)
    out += 'glyph_data: "%s"\n' % escape(data)
    out += extra
    return out


def make_font(font_path, out_dir):
    face = freetype.Face(font_path)
    face.set_pixel_sizes(0, SIZE)
    rendered = []
    for code in range(32, 127):
        face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
        slot = face.glyph
        bm = slot.bitmap
        w, h = bm.width, bm.rows
        # Ascent and descent span the baseline, so a glyph wholly above it (a quote) or below it gets
        # blank rows down or up to the baseline.
        top = slot.bitmap_top
        ascent = max(top, 0) if w > 0 else 0
        descent = max(h - top, 0) if w > 0 else 0
        first_row = ascent - top
        pw, ph = w + 2 * PADDING, ascent + descent + 2 * PADDING
        padded = bytearray(pw * ph)
        for y in range(h):
            row = bytes(bm.buffer[y * bm.pitch:y * bm.pitch + w])
            at = (y + first_row + PADDING) * pw + PADDING
            padded[at:at + w] = row
        rendered.append((code, w, slot.advance.x / 64.0, slot.bitmap_left, ascent, descent, bytes(padded), ph))

    max_ascent = max(r[4] for r in rendered)
    max_descent = max(r[5] for r in rendered)
    cell_w = max(r[1] for r in rendered) + 2 * PADDING
    cell_h = max_ascent + max_descent + 2 * PADDING
    data = bytearray()
    glyphs = []
    expected = []
    for code, w, advance, bearing, ascent, descent, padded, ph in rendered:
        offset, size = len(data), 0
        if w > 0:
            rec = record(padded, raw=(code % 2 == 1))
            data += rec
            size = len(rec)
            expected.append("%d %d %d %s\n" % (code, w + 2 * PADDING, ph, padded.hex()))
        glyphs.append(glyph_text(code, w, advance, bearing, ascent, descent, offset, size))
    with open(os.path.join(out_dir, "font.txt"), "w") as f:
        f.write(font_text(glyphs, bytes(data), cell_w, cell_h, max_ascent, max_descent, 256, 256))
    with open(os.path.join(out_dir, "font.expected"), "w") as f:
        f.write("".join(expected))


def make_hostile(out_dir):
    # A 4x4 glyph (6x6 with padding) in cells of 8x8 with max ascent 4: '~' is always sound, 'A' is not.
    bitmap = bytes(range(36))
    tilde = record(bitmap, raw=True)

    def font(a_width=4, a_ascent=4, a_descent=0, a_record=None, a_offset=None, a_size=None, channels=1,
             cell=8, glyphs=True):
        a_record = record(bitmap, raw=False) if a_record is None else a_record
        data = tilde + a_record
        offset = len(tilde) if a_offset is None else a_offset
        size = len(a_record) if a_size is None else a_size
        text = []
        if glyphs:
            text = [glyph_text(126, 4, 6, 1, 4, 0, 0, len(tilde)),
                    glyph_text(65, a_width, 6, 1, a_ascent, a_descent, offset, size)]
        return font_text(text, data, cell, cell, 4, 2, 16, 16, channels)

    bomb = b"\x01" + zlib.compress(b"\x00" * 100000, 9)
    short = b"\x01" + zlib.compress(bytes(10), 9)
    hostile = {
        "offset_past_block": font(a_offset=1 << 20),
        "size_past_block": font(a_size=1 << 20),
        "size_wraps": font(a_size=(1 << 64) - 1),
        "wider_than_cell": font(a_width=7),
        "taller_than_cell": font(a_descent=3),
        "ascent_above_cell": font(a_ascent=5),
        "raw_too_short": font(a_record=b"\x00" + bitmap[:20]),
        "bitmap_without_data": font(a_size=0),
        "corrupt_stream": font(a_record=b"\x01\x78\x9c\xff\xff\xff\xff"),
        "stream_past_cell": font(a_record=bomb),
        "stream_too_short": font(a_record=short),
        "two_channels": font(channels=2),
        "no_cells": font(cell=0),
        "no_glyphs": font(glyphs=False),
    }
    for name, text in hostile.items():
        with open(os.path.join(out_dir, "hostile_%s.txt" % name), "w") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    make_font(args.font, args.out_dir)
    make_hostile(args.out_dir)


if __name__ == "__main__":
    main()
