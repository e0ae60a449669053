#!/bin/bash
# Makes the transcoder's test pictures with ImageMagick, compresses them with the reference Basis tool
# and keeps what the tool's own transcoder makes of them: ETC1 and PVRTC1 block files (.ktx) and the
# decoded pixels as raw bytes (<name>.<what>.<level>.rgb / .a / .rgba), and the block files of every
# target the transcoder makes (<name>.ref.<target>.ktx) for the reference comparison.
# Usage: make_fixtures.sh <basisu> <output dir>
set -euo pipefail
basisu=$1
out=$2
if [ ! -x "$basisu" ]; then
  echo "make_fixtures.sh: reference tool '$basisu' missing (run 'make deps')" >&2
  exit 1
fi
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

# name, ImageMagick picture, basisu options
convert -size 64x48 -seed 3 plasma:fractal photo.png
convert -size 512x512 -seed 7 plasma:fractal mips.png
convert -size 128x128 -seed 11 plasma:fractal \( -size 128x128 radial-gradient:white-black \) \
  -alpha off -compose copy_opacity -composite alpha.png
convert -size 64x64 -seed 5 plasma:fractal -colorspace gray -type grayscale gray.png
convert -size 64x32 -seed 13 plasma:fractal wide.png
convert -size 32x32 -seed 17 plasma:fractal uastc.png
# Odd and tiny sizes, with and without alpha gradients.
convert -size 12x7 -seed 19 plasma:fractal \( -size 12x7 gradient:white-black -rotate 90 -resize 12x7\! \) \
  -alpha off -compose copy_opacity -composite odd.png
convert -size 100x60 -seed 23 plasma:fractal \( -size 100x60 gradient:white-black \) \
  -alpha off -compose copy_opacity -composite npot.png
convert -size 5x3 -seed 29 plasma:fractal small.png
convert -size 1x1 xc:'#c08040' tiny.png

run() { "$basisu" "$@" > /dev/null; }
run photo.png
run -mipmap mips.png
run -mipmap alpha.png
run gray.png
run -mipmap wide.png
run -uastc uastc.png
run -mipmap odd.png
run -mipmap npot.png
run small.png
run tiny.png

for name in photo mips alpha gray wide odd npot small tiny; do
  mkdir -p unpack_$name
  (cd unpack_$name && "$basisu" -unpack ../$name.basis > /dev/null)
  u=unpack_$name/${name}
  cp ${u}_transcoded_ETC1_RGB_0000.ktx $name.etc1.ktx
  for target in ETC1_RGB ETC2_RGBA BC1_RGB BC3_RGBA BC4_R BC5_RG BC7_RGBA PVRTC1_4_RGB PVRTC1_4_RGBA ASTC_RGBA \
                ETC2_EAC_R11 ETC2_EAC_RG11; do
    # PVRTC1 is only made for power-of-two sizes.
    [ ! -f ${u}_transcoded_${target}_0000.ktx ] || cp ${u}_transcoded_${target}_0000.ktx $name.ref.$target.ktx
  done
  for png in ${u}_unpacked_rgb_RGBA32_*_0000.png; do
    level=$(basename "$png" | sed -E 's/.*_RGBA32_([0-9]+)_0000.png/\1/')
    convert "$png" -depth 8 rgb:$name.rgba32.$level.rgb
    convert ${u}_unpacked_a_RGBA32_${level}_0000.png -depth 8 gray:$name.rgba32.$level.a
  done
  if [ -f ${u}_transcoded_PVRTC1_4_RGB_0000.ktx ]; then
    cp ${u}_transcoded_PVRTC1_4_RGB_0000.ktx $name.pvrtc_rgb.ktx
    cp ${u}_transcoded_PVRTC1_4_RGBA_0000.ktx $name.pvrtc_rgba.ktx
    # Level 0 of a file with one level carries no level number.
    l0=_0; [ -f ${u}_unpacked_rgb_PVRTC1_4_RGB_0_0000.png ] || l0=
    convert ${u}_unpacked_rgb_PVRTC1_4_RGB${l0}_0000.png -depth 8 rgb:$name.pvrtc_rgb.0.rgb
    convert ${u}_unpacked_rgba_PVRTC1_4_RGBA${l0}_0000.png -depth 8 rgba:$name.pvrtc_rgba.0.rgba
  fi
  rm -rf unpack_$name
done
rm -f *.png
cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
