#!/usr/bin/python3
"""Font baker: renders a TrueType font with FreeType into the text of a "font_map" message.

Usage:
  bake_font.py --font FILE.ttf --size PIXELS --material PATH --out FILE [--padding N] [--cache W H]

Every printable character of ASCII and Latin-1 that the font has becomes a glyph: a one-channel
bitmap with N pixels of padding on each side, stored raw (a 0 byte and the padded rows) in the glyph
data block, with its width, advance, left bearing, ascent and descent above and below the baseline.
The cache cells fit the largest padded glyph.
"""
import argparse

import freetype


def escape(data):
    return "".join("\\%03o" % b for b in data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--font", required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--material", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--padding", type=int, default=1)
    parser.add_argument("--cache", type=int, nargs=2, default=(1024, 512))
    args = parser.parse_args()
    pad = args.padding

    face = freetype.Face(args.font)
    face.set_pixel_sizes(0, args.size)
    codes = [c for c in list(range(32, 127)) + list(range(160, 256)) if face.get_char_index(c)]
    rendered = []
    for code in codes:
        face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
        slot = face.glyph
        bm = slot.bitmap
        w, h = bm.width, bm.rows
        top = slot.bitmap_top
        # Ascent and descent span the baseline.
        ascent = max(top, 0) if w > 0 else 0
        descent = max(h - top, 0) if w > 0 else 0
        first_row = ascent - top
        pw, ph = w + 2 * pad, ascent + descent + 2 * pad
        padded = bytearray(pw * ph)
        for y in range(h):
            row = bytes(bm.buffer[y * bm.pitch:y * bm.pitch + w])
            at = (y + first_row + pad) * pw + pad
            padded[at:at + w] = row
        rendered.append((code, w, slot.advance.x / 64.0, slot.bitmap_left, ascent, descent, bytes(padded)))

    max_ascent = max(r[4] for r in rendered)
    max_descent = max(r[5] for r in rendered)
    cell_w = max(r[1] for r in rendered) + 2 * pad
    cell_h = max_ascent + max_descent + 2 * pad
    data = bytearray()
    out = []
    for code, w, advance, bearing, ascent, descent, padded in rendered:
        offset, size = len(data), 0
        if w > 0:
            record = b"\x00" + padded
            data += record
            size = len(record)
        out.append("glyphs { character: %d width: %d advance: %r left_bearing: %r ascent: %d descent: %d "
                   "glyph_data_offset: %d glyph_data_size: %d }\n"
                   % (code, w, float(advance), float(bearing), ascent, descent, offset, size))
    out.append('material: "%s"\n' % args.material)
    out.append("max_ascent: %r\nmax_descent: %r\n" % (float(max_ascent), float(max_descent)))
    out.append("cache_width: %d\ncache_height: %d\n" % tuple(args.cache))
    out.append("glyph_padding: %d\ncache_cell_width: %d\ncache_cell_height: %d\n" % (pad, cell_w, cell_h))
    out.append("glyph_channels: 1\ncache_cell_max_ascent: %d\n" % max_ascent)
    out.append('glyph_data: "%s"\n' % escape(bytes(data)))
    with open(args.out, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
