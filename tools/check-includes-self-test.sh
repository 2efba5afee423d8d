#!/usr/bin/env bash
# The self-test of tools/check-includes.sh (run as check-includes.sh --self-test):
# a small tree of folders with its own table and page, first clean (must
# pass), then each fault the check exists for, one case at a time, each of
# which must fail with exit code 1 and the expected line FIRST on standard
# error.
set -euo pipefail
check="${1:?usage: check-includes-self-test.sh path/to/check-includes.sh}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# A tree: util at the bottom, low and beside above it, high on top, and a
# toolkit that may include only util.
make_tree() {
  rm -rf "$tmp/t"
  mkdir -p "$tmp/t/src/util" "$tmp/t/src/low" "$tmp/t/src/beside" "$tmp/t/src/high" "$tmp/t/src/toolkit" "$tmp/t/docs"
  printf '# folder\tkind\tmay include\towns\n' > "$tmp/t/docs/layers.tsv"
  printf 'util\tcore\t-\thelpers\n' >> "$tmp/t/docs/layers.tsv"
  printf 'low\tcore\tutil\tthe low things\n' >> "$tmp/t/docs/layers.tsv"
  printf 'beside\tcore\tutil\tthings beside low\n' >> "$tmp/t/docs/layers.tsv"
  printf 'high\tcore\tlow beside util\tthe high things\n' >> "$tmp/t/docs/layers.tsv"
  printf 'toolkit\tgui\tutil\twidgets\n' >> "$tmp/t/docs/layers.tsv"
  printf '#pragma once\n' > "$tmp/t/src/util/u.h"
  printf '#pragma once\n#include "util/u.h"\n#include "one_more.h"\n' > "$tmp/t/src/low/one.h"
  printf '#pragma once\n' > "$tmp/t/src/low/one_more.h"
  printf '#pragma once\n#include <vector>\n' > "$tmp/t/src/beside/b.h"
  printf '#pragma once\n#include "low/one.h"\n#include "beside/b.h"\n#include "high/two.h"\n' > "$tmp/t/src/high/two.cpp"
  printf '#pragma once\n' > "$tmp/t/src/high/two.h"
  printf '#pragma once\n#include "util/u.h"\n#include <imgui.h>\n' > "$tmp/t/src/toolkit/kit.h"
  printf '# Page\n\n%s\n%s\n\nMore text.\n' \
    '<!-- folders table: written from docs/layers.tsv by tools/check-includes.sh --write-page -->' \
    '<!-- end of the folders table -->' > "$tmp/t/docs/architecture.md"
  bash "$check" --write-page "$tmp/t/src" > /dev/null
}

# expect_fail <case> <first line of standard error> [another line it must hold]
expect_fail() {
  local name="$1" first="$2" more="${3:-}" status=0
  bash "$check" "$tmp/t/src" 2> "$tmp/err.txt" > /dev/null || status=$?
  local got
  got="$(head -n 1 "$tmp/err.txt")"
  if [ "$status" != 1 ]; then
    echo "check-includes self-test: $name: exit code $status, not 1" >&2; failed=1
  elif [ "$got" != "$first" ]; then
    printf 'check-includes self-test: %s: the first line is\n  %s\nnot\n  %s\n' "$name" "$got" "$first" >&2; failed=1
  elif [ -n "$more" ] && ! grep -qF -- "$more" "$tmp/err.txt"; then
    printf 'check-includes self-test: %s: no line with\n  %s\n' "$name" "$more" >&2; failed=1
  elif [ "$(wc -l < "$tmp/err.txt")" -gt 4 ]; then
    echo "check-includes self-test: $name: more than four lines for one fault:" >&2; failed=1
  fi
  if [ $failed = 1 ]; then cat "$tmp/err.txt" >&2; exit 1; fi
}

# 0. The clean tree passes, and the page shows the table.
make_tree
if ! bash "$check" "$tmp/t/src" 2> "$tmp/err.txt"; then
  echo "check-includes self-test: a clean tree failed:" >&2; cat "$tmp/err.txt" >&2; exit 1
fi
grep -qF '| `high/` | the high things | `util`, `low`, `beside` |' "$tmp/t/docs/architecture.md" ||
  { echo "check-includes self-test: the page does not show the table:" >&2; cat "$tmp/t/docs/architecture.md" >&2; exit 1; }
grep -qF '| `toolkit/` | widgets | `util` (and Dear ImGui) |' "$tmp/t/docs/architecture.md" ||
  { echo "check-includes self-test: the page does not mark the GUI folder:" >&2; exit 1; }

# 1. An include against the table: a folder beside, not listed.
make_tree
printf '#include "beside/b.h"\n' >> "$tmp/t/src/low/one.h"
expect_fail "include beside" \
  'src/low/one.h:4: #include "beside/b.h": low/ may not include beside/ (docs/layers.tsv:3: low/ may include util/)'

# 2. An include of a folder above that closes a circle.
make_tree
printf '#include "low/one.h"\n' >> "$tmp/t/src/high/two.h"
printf '#include "high/two.h"\n' >> "$tmp/t/src/low/one_more.h"
expect_fail "circle" \
  'src/low/one_more.h:2: #include "high/two.h": low/ may not include high/ (docs/layers.tsv:3: low/ may include util/)' \
  '  and high/ includes low/ back, a circle: high/ -> low/ at src/high/two.cpp:2'

# 3. A quoted include that climbs (the compiler would find it beside the file).
make_tree
printf '#include "../high/two.h"\n' >> "$tmp/t/src/low/one.h"
expect_fail "climbing include" \
  'src/low/one.h:4: #include "../high/two.h" climbs out of its folder with ../: name the folder, as in "high/two.h"'
# ... even within the folder's own subfolders.
make_tree
mkdir -p "$tmp/t/src/low/deep"
printf '#include "../one.h"\n' > "$tmp/t/src/low/deep/d.h"
expect_fail "climbing include within a folder" \
  'src/low/deep/d.h:1: #include "../one.h" climbs out of its folder with ../: name the folder, as in "one.h"'

# 4. An angle-bracket include of the program's own header, climbing.
make_tree
printf '  #  include <high/two.h>\n' >> "$tmp/t/src/low/one.h"
expect_fail "angle-bracket include" \
  'src/low/one.h:4: #include <high/two.h> names a header of src/ with angle brackets: write "high/two.h"' \
  '  low/ may not include high/ either'

# 5. The toolkit including program code.
make_tree
printf '#include "low/one.h"\n' >> "$tmp/t/src/toolkit/kit.h"
expect_fail "toolkit" \
  'src/toolkit/kit.h:4: #include "low/one.h": the toolkit includes program code (low/); it may include only util/ and Dear ImGui'

# 6. The table: a folder that may include one listed after it.
make_tree
sed -i 's/^low\tcore\tutil\t/low\tcore\tutil high\t/' "$tmp/t/docs/layers.tsv"
expect_fail "table order" \
  'docs/layers.tsv:3: low/ may include high/, which is not listed above it (the table runs from the bottom up; a folder may include only folders below it)'

# 7. The table: a list that is not closed.
make_tree
printf 'top\tcore\thigh\tthe top\n' >> "$tmp/t/docs/layers.tsv"
mkdir -p "$tmp/t/src/top"
expect_fail "table not closed" \
  'docs/layers.tsv:7: top/ may include high/ but does not list util/ low/ beside/, which high/ may include (the compiler lets top/ see it through high/)'

# 8. The table: a core folder that includes a GUI one.
make_tree
printf 'app\tcore\ttoolkit util\tthe program\n' >> "$tmp/t/docs/layers.tsv"
mkdir -p "$tmp/t/src/app"
expect_fail "core over gui" 'docs/layers.tsv:7: the core folder app/ may include the GUI folder toolkit/'

# 9. A folder missing from the table.
make_tree
mkdir -p "$tmp/t/src/stray"
expect_fail "folder missing" 'src/stray/: a folder missing from docs/layers.tsv'

# 10. The page out of step with the table.
make_tree
sed -i 's/the high things/the tall things/' "$tmp/t/docs/layers.tsv"
expect_fail "page" \
  "docs/architecture.md:3: the folders' table is not the one docs/layers.tsv makes; tools/check-includes.sh --write-page writes it"

# 11. Many faults: each still comes with its file and line first, and the
#     output stays short.
make_tree
for i in $(seq 1 30); do printf '#include "high/two.h"\n' >> "$tmp/t/src/low/one.h"; done
status=0
bash "$check" "$tmp/t/src" 2> "$tmp/err.txt" > /dev/null || status=$?
if [ "$status" != 1 ] || [ "$(wc -l < "$tmp/err.txt")" -gt 13 ] ||
   ! grep -qF 'check-includes: 30 faults against docs/layers.tsv' "$tmp/err.txt"; then
  echo "check-includes self-test: thirty faults: exit code $status, output:" >&2; cat "$tmp/err.txt" >&2; exit 1
fi

echo "check-includes self-test: passed"
