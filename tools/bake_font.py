#!/usr/bin/python3
"""Font baker: renders a TrueType font with FreeType into the text of a "font_map" message.

Usage:
  bake_font.py --font FILE.ttf --size PIXELS --material PATH --out FILE [--padding N] [--cache W H]
               [--outline PIXELS] [--shadow X Y]

Every printable character of ASCII and Latin-1 that the font has becomes a glyph: a bitmap with N
pixels of padding on each side, stored raw (a 0 byte and the padded rows) in the glyph data block,
with its width, advance, left bearing, ascent and descent above and below the baseline. The cache
cells fit the largest padded glyph.

Without --outline and --shadow the bitmaps have one channel, the face. With either, they have three:
the face, the outline (the face grown by the outline width, a disc around every covered pixel) and
the shadow (the outline's silhouette, or the face's without an outline), and the font draws all three
layers, the shadow moved by (X, Y) pixels (y up). A grown glyph's bitmap is larger by the outline
width on every side, so its left bearing, ascent and descent include the outline; its advance and the
line's ascent and descent stay those of the face.
"""
import argparse

import freetype


def escape(data):
    return "".join("\\%03o" % b for b in data)


def layers(face, w, h, grow, layered):
    """Rows of the grown bitmap: one byte per pixel (the face), or face, outline and shadow bytes."""
    W, H = w + 2 * grow, h + 2 * grow
    grown = [bytearray(W) for _ in range(H)]
    for y in range(h):
        grown[y + grow][grow:grow + w] = face[y]
    if not layered:
        return [bytes(r) for r in grown]
    # The outline is the largest face coverage within a disc of the outline width around each pixel.
    disc = [(dx, dy) for dy in range(-grow, grow + 1) for dx in range(-grow, grow + 1) if dx * dx + dy * dy <= grow * grow]
    rows = []
    for y in range(H):
        row = bytearray(W * 3)
        for x in range(W):
            outline = 0
            for dx, dy in disc:
                xx, yy = x + dx, y + dy
                if 0 <= xx < W and 0 <= yy < H and grown[yy][xx] > outline:
                    outline = grown[yy][xx]
            row[3 * x:3 * x + 3] = bytes((grown[y][x], outline, outline))
        rows.append(bytes(row))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--font", required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--material", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--padding", type=int, default=1)
    parser.add_argument("--cache", type=int, nargs=2, default=(1024, 512))
    parser.add_argument("--outline", type=int, default=0)
    parser.add_argument("--shadow", type=float, nargs=2, default=None)
    args = parser.parse_args()
    pad = args.padding
    grow = max(args.outline, 0)
    layered = grow > 0 or args.shadow is not None
    channels = 3 if layered else 1

    face = freetype.Face(args.font)
    face.set_pixel_sizes(0, args.size)
    codes = [c for c in list(range(32, 127)) + list(range(160, 256)) if face.get_char_index(c)]
    rendered = []
    face_ascent = face_descent = 0
    for code in codes:
        face.load_char(chr(code), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
        slot = face.glyph
        bm = slot.bitmap
        w, h = bm.width, bm.rows
        top = slot.bitmap_top
        coverage = [bytes(bm.buffer[y * bm.pitch:y * bm.pitch + w]) for y in range(h)]
        if w > 0:
            face_ascent = max(face_ascent, top)
            face_descent = max(face_descent, h - top)
            w, h, top, coverage = w + 2 * grow, h + 2 * grow, top + grow, layers(coverage, w, h, grow, layered)
        # Ascent and descent span the baseline.
        ascent = max(top, 0) if w > 0 else 0
        descent = max(h - top, 0) if w > 0 else 0
        first_row = ascent - top
        pw, ph = w + 2 * pad, ascent + descent + 2 * pad
        padded = bytearray(pw * ph * channels)
        for y in range(h):
            at = ((y + first_row + pad) * pw + pad) * channels
            padded[at:at + w * channels] = coverage[y]
        rendered.append((code, w, slot.advance.x / 64.0, slot.bitmap_left - (grow if w > 0 else 0), ascent, descent,
                         bytes(padded)))

    # The line is the face's; the cells hold the grown bitmaps, their baseline at the cell ascent.
    max_ascent, max_descent = face_ascent, face_descent
    cell_ascent = max(r[4] for r in rendered)
    cell_w = max(r[1] for r in rendered) + 2 * pad
    cell_h = cell_ascent + max(r[5] for r in rendered) + 2 * pad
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
    out.append("glyph_channels: %d\ncache_cell_max_ascent: %d\n" % (channels, cell_ascent))
    if layered:
        mask = 1 | (2 if grow > 0 else 0) | (4 if args.shadow is not None else 0)
        shadow = args.shadow or (0.0, 0.0)
        out.append("layer_mask: %d\nshadow_x: %r\nshadow_y: %r\n" % (mask, float(shadow[0]), float(shadow[1])))
    out.append('glyph_data: "%s"\n' % escape(bytes(data)))
    with open(args.out, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
