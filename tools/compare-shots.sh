#!/usr/bin/env bash
# Compares a screenshot of the Windows build with the Linux build's picture
# of the same camera on the demo courtyard: both must be 1600 x 940, agree
# region by region (beside the stage, the sky, the far wall, the floor, the
# crate's shadow), both must show the sky at the top of the stage, the red
# bricks of the far wall and the crate's baked shadow, and they must agree
# within a tolerance when both are reduced to 160 x 94 blocks.
# Usage: tools/compare-shots.sh windows.bmp linux.bmp
set -euo pipefail
win="$1"; lin="$2"
CONVERT=/usr/bin/convert
ok=0
size() { /usr/bin/identify -format '%w %h' "$1"; }
[ "$(size "$win")" = "1600 940" ] || { echo "compare-shots: $win is $(size "$win"), not 1600 940"; exit 1; }
[ "$(size "$lin")" = "1600 940" ] || { echo "compare-shots: $lin is $(size "$lin"), not 1600 940"; exit 1; }

# Mean colour of a (2r+1)-pixel square around (x, y): "r g b".
mean() { $CONVERT "$1" -crop "$(( $4 * 2 + 1 ))x$(( $4 * 2 + 1 ))+$(( $2 - $4 ))+$(( $3 - $4 ))" +repage -scale '1x1!' \
           -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]\n' info:; }
check() {  # name, awk condition on r g b, picture, x, y, radius
  read -r r g b < <(mean "$3" "$4" "$5" "$6")
  if ! awk -v r="$r" -v g="$g" -v b="$b" "BEGIN { exit !($2) }"; then
    echo "compare-shots: $1 in $(basename "$3") at ($4, $5): $r $g $b"; ok=1
  fi
}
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

# Block by block: mean difference and share of blocks far apart.
tmp="$(mktemp -d)"
$CONVERT "$win" -scale '160x94!' -depth 8 "rgb:$tmp/w.rgb"
$CONVERT "$lin" -scale '160x94!' -depth 8 "rgb:$tmp/l.rgb"
paste <(od -An -v -tu1 -w1 "$tmp/w.rgb") <(od -An -v -tu1 -w1 "$tmp/l.rgb") |
  awk '{ d = $1 - $2; if (d < 0) d = -d; total += d; if (d > 40) far++; n++ }
       END { printf "compare-shots: mean difference %.2f, %d of %d values far apart\n", total / n, far, n;
             exit !(total / n < 6 && far < n / 50) }' || ok=1
rm -rf "$tmp"
exit $ok
