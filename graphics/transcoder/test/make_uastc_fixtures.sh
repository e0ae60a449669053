#!/bin/bash
# Makes the UASTC test pictures with ImageMagick, compresses them with the reference Basis tool in its
# UASTC mode and keeps what the tool's own transcoder makes of them: the block files (.ktx) of every
# target and the decoded pixels as raw bytes (<name>.<target>.<level>.rgb / .a). Between them the
# pictures use every UASTC block mode (the tests count them).
# Usage: make_uastc_fixtures.sh <basisu> <output dir>
set -euo pipefail
basisu=$1
out=$2
if [ ! -x "$basisu" ]; then
  echo "make_uastc_fixtures.sh: reference tool '$basisu' missing (run 'make deps')" >&2
  exit 1
fi
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

# Odd-sized opaque photo, mipmapped: the multi-subset RGB modes.
convert -size 37x23 -seed 3 plasma:fractal photo.png
# Photo with a radial alpha, mipmapped: the RGBA modes of one and two subsets.
convert -size 48x40 -seed 11 plasma:fractal \( -size 48x40 radial-gradient:white-black \) \
  -alpha off -compose copy_opacity -composite alpha.png
# One pixel: the solid mode.
convert -size 1x1 xc:'#3080c0' one.png
# 5x3 noise: a single padded block.
convert -size 5x3 -seed 2 xc: +noise Random small.png
# Grey with an alpha ramp, mipmapped: the luminance-alpha modes.
convert -size 32x32 -seed 5 plasma:fractal -colorspace gray \( -size 32x32 gradient:white-black -rotate 90 \) \
  -alpha off -compose copy_opacity -composite la.png
# Thin lines on a flat ground, at the slowest level: the high-precision RGB modes.
convert -size 32x32 xc:'#204060' -fill '#e0a010' -draw 'line 0,0 31,20' -fill '#10f0f0' -draw 'line 3,31 31,5' line.png
# Smooth colour with an alpha ramp across it: the remaining RGBA modes.
convert -size 128x64 -seed 21 plasma:fractal -blur 0x2 \( -size 64x128 gradient:white-black -rotate 90 \) \
  -alpha off -compose copy_opacity -composite agrad.png

run() { "$basisu" "$@" > /dev/null; }
run -uastc -uastc_level 3 -mipmap photo.png
run -uastc -uastc_level 3 -mipmap alpha.png
run -uastc one.png
run -uastc -uastc_level 3 small.png
run -uastc -uastc_level 3 -mipmap la.png
run -uastc -uastc_level 4 line.png
run -uastc -uastc_level 2 agrad.png

for name in photo alpha one small la line agrad; do
  mkdir -p unpack_$name
  (cd unpack_$name && "$basisu" -unpack ../$name.basis > /dev/null)
  u=unpack_$name/${name}
  for ktx in ${u}_transcoded_*_0000.ktx; do
    target=$(basename "$ktx" | sed -E 's/.*_transcoded_(.*)_0000.ktx/\1/')
    cp "$ktx" $name.$target.ktx
  done
  for png in ${u}_unpacked_rgb_*_0000.png; do
    # <target>_<level>_0000.png, or <target>_0000.png for the only level of a block target
    what=$(basename "$png" | sed -E 's/.*_unpacked_rgb_(.*)_0000.png/\1/')
    if [[ "$what" =~ ^(.*)_([0-9]+)$ ]]; then target=${BASH_REMATCH[1]}; level=${BASH_REMATCH[2]}; else target=$what; level=0; fi
    convert "$png" -depth 8 rgb:$name.$target.$level.rgb
    a=${u}_unpacked_a_${what}_0000.png
    if [ -f "$a" ]; then convert "$a" -depth 8 gray:$name.$target.$level.a; fi
  done
  rm -rf unpack_$name
done
rm -f *.png
cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
