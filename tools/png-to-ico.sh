#!/usr/bin/env bash
# Wraps a PNG of at most 256 x 256 pixels into a Windows icon file (.ico with
# one PNG image, as Windows Vista and later read it).
# Usage: tools/png-to-ico.sh picture.png out.ico
set -euo pipefail
png="$1"; ico="$2"
size=$(stat -c %s "$png")
# Width and height from the PNG header (bytes 16-23, big-endian); 256 is 0.
w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
h=$(od -An -tu1 -j20 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
if [ "$w" -gt 256 ] || [ "$h" -gt 256 ]; then echo "png-to-ico: $png is larger than 256 x 256" >&2; exit 1; fi
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
byte() { printf "\\x$(printf %02x $(($1 & 255)))"; }
{
  printf '\x00\x00\x01\x00\x01\x00'          # reserved, type 1 (icon), one image
  byte "$w"; byte "$h"; printf '\x00\x00'      # width, height (0 = 256), colours, reserved
  printf '\x01\x00\x20\x00'                   # planes 1, 32 bits per pixel
  le32 "$size"; le32 22                       # bytes of the image, its offset
  cat "$png"
} > "$ico"
