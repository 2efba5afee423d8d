#!/usr/bin/env bash
# Compares a screenshot of the Windows build with the Linux build's picture
# of the same batch run: both must have the same size, and they must agree
# within a tolerance when both are reduced to 160 x 94 blocks (mean
# difference per colour value under 6, fewer than 2 % of the values more
# than 40 apart).
#
# With --courtyard-camera (the demo courtyard seen with --camera
# 0,250,-700,0,-15) the regions that show the renderer at work are checked
# as well: beside the stage, the sky, the far wall, the floor and the crate's
# shadow agree, and both pictures show the sky at the top of the stage, the
# red bricks of the far wall and the crate's baked shadow.
#
# Usage: tools/compare-shots.sh [--courtyard-camera] windows.bmp linux.bmp
# Prints one line with the figures; exit 0 when the pictures agree.
set -euo pipefail
camera=0
if [ "${1:-}" = "--courtyard-camera" ]; then camera=1; shift; fi
win="$1"; lin="$2"
CONVERT=/usr/bin/convert
ok=0
size() { /usr/bin/identify -format '%w %h' "$1"; }
if [ "$(size "$win")" != "$(size "$lin")" ]; then
  echo "compare-shots: $(basename "$win") is $(size "$win"), $(basename "$lin") is $(size "$lin")"; exit 1
fi

# Mean colour of a (2r+1)-pixel square around (x, y): "r g b".
mean() { $CONVERT "$1" -crop "$(( $4 * 2 + 1 ))x$(( $4 * 2 + 1 ))+$(( $2 - $4 ))+$(( $3 - $4 ))" +repage -scale '1x1!' \
           -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]\n' info:; }
check() {  # name, awk condition on r g b, picture, x, y, radius
  read -r r g b < <(mean "$3" "$4" "$5" "$6")
  if ! awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($2) }"; then
    echo "compare-shots: $1 in $(basename "$3") at ($4, $5): $r $g $b"; ok=1
  fi
}
if [ $camera -eq 1 ]; then
  [ "$(size "$win")" = "1600 940" ] || { echo "compare-shots: $win is $(size "$win"), not 1600 940"; exit 1; }
  # The same regions agree: beside the stage (left and right), the sky, the
  # far wall, the floor, the crate's shadow.
  for spot in "100 400 4" "1500 400 4" "818 112 6" "671 369 6" "850 783 2" "604 761 2"; do
    set -- $spot
    read -r wr wg wb < <(mean "$win" "$1" "$2" "$3")
    read -r lr lg lb < <(mean "$lin" "$1" "$2" "$3")
    if ! awk -v a="$wr $wg $wb" -v b="$lr $lg $lb" 'BEGIN { split(a, x); split(b, y);
           for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < 0) d = -d; if (d > 16) exit 1 } }'; then
      echo "compare-shots: at ($1, $2) Windows $wr $wg $wb, Linux $lr $lg $lb"; ok=1
    fi
  done
  # What the picture must show, on both.
  for pic in "$win" "$lin"; do
    check "sky" 'b > r + 30' "$pic" 818 112 6
    check "bricks" 'r > g + 20' "$pic" 671 369 6
    read -r sr sg sb < <(mean "$pic" 604 761 2)
    read -r fr fg fb < <(mean "$pic" 850 783 2)
    if [ $(( (sr + sg + sb) * 2 )) -ge $(( fr + fg + fb )) ]; then
      echo "compare-shots: no baked shadow in $(basename "$pic") ($sr $sg $sb against $fr $fg $fb)"; ok=1
    fi
  done
fi

# Block by block: mean difference and share of values far apart.
tmp="$(mktemp -d)"
$CONVERT "$win" -scale '160x94!' -depth 8 "rgb:$tmp/w.rgb"
$CONVERT "$lin" -scale '160x94!' -depth 8 "rgb:$tmp/l.rgb"
paste <(od -An -v -tu1 -w1 "$tmp/w.rgb") <(od -An -v -tu1 -w1 "$tmp/l.rgb") |
  awk -v name="$(basename "$win")" '{ d = $1 - $2; if (d < 0) d = -d; total += d; if (d > 40) far++; n++ }
       END { printf "compare-shots: %s: mean difference %.2f, %d of %d values far apart\n", name, total / n, far, n;
             exit !(total / n < 6 && far < n / 50) }' || ok=1
rm -rf "$tmp"
exit $ok
