#!/usr/bin/env bash
# Checks the include lines between the folders of src/.
#
#   tools/check-includes.sh [--counts] [src-folder]
#   tools/check-includes.sh --self-test
#
# Fails (exit 1), naming the file and line, when
#   - an include of "folder/..." closes a circle: the folder it names
#     includes, directly or through other folders, the folder of the file
#     holding the include;
#   - a file of src/toolkit includes program code: the toolkit may include
#     only itself and src/util (plain C++ helpers that know nothing of the
#     program), besides the GUI library and the standard library.
# With --counts it also prints how many include lines go from each folder
# to each other folder, and the circles it found.
# Only quoted includes whose first path part is a folder of src/ count.
set -euo pipefail

counts=0
if [ "${1:-}" = "--self-test" ]; then
  # A small tree with one circle (low <-> high) and a toolkit that includes
  # program code must fail with those three lines; the same tree without them
  # must pass.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/src/low" "$tmp/src/high" "$tmp/src/toolkit" "$tmp/src/util"
  printf '#pragma once\n#include "util/u.h"\n' > "$tmp/src/low/one.h"
  printf '#pragma once\n#include "low/one.h"\n' > "$tmp/src/high/two.h"
  printf '#pragma once\n#include "util/u.h"\n#include <vector>\n' > "$tmp/src/toolkit/kit.h"
  printf '#pragma once\n' > "$tmp/src/util/u.h"
  if ! "$0" "$tmp/src" 2>"$tmp/clean.txt"; then
    echo "check-includes self-test: a tree without circles failed:" >&2; cat "$tmp/clean.txt" >&2; exit 1
  fi
  printf '#include "high/two.h"\n' >> "$tmp/src/low/one.h"
  printf '#include "low/one.h"\n' >> "$tmp/src/toolkit/kit.h"
  status=0
  "$0" "$tmp/src" 2>"$tmp/bad.txt" || status=$?
  expected=("src/low/one.h:3: low/ includes high/, which includes low/ back"
            "src/high/two.h:2: high/ includes low/, which includes high/ back"
            "src/toolkit/kit.h:4: the toolkit includes program code (low/)")
  ok=1
  [ "$status" = 1 ] || { echo "check-includes self-test: exit code $status, not 1" >&2; ok=0; }
  for line in "${expected[@]}"; do
    grep -qF "$line" "$tmp/bad.txt" || { echo "check-includes self-test: missing: $line" >&2; ok=0; }
  done
  [ "$(wc -l < "$tmp/bad.txt")" = 3 ] || { echo "check-includes self-test: not three lines:" >&2; ok=0; }
  [ $ok = 1 ] || { cat "$tmp/bad.txt" >&2; exit 1; }
  echo "check-includes self-test: passed"
  exit 0
fi
if [ "${1:-}" = "--counts" ]; then counts=1; shift; fi
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
if [ ! -d "$src" ]; then
  echo "check-includes: no folder $src" >&2
  exit 2
fi

prefix="$(basename "$src")/"
folders=$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

# One record per include between folders: from-folder, to-folder, file, line.
records=$(cd "$src" && find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' -o -name '*.mm' \) \
            -printf '%P\n' | LC_ALL=C sort |
  while IFS= read -r file; do
    from="${file%%/*}"
    [ "$from" = "$file" ] && continue
    { grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "$file" || true; } |
      sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([A-Za-z0-9_]+)\/.*/\1 \2/' |
      while read -r line to; do
        printf '%s %s %s %s\n' "$from" "$to" "$file" "$line"
      done
  done)

printf '%s\n' "$records" | awk -v counts="$counts" -v folders="$folders" -v prefix="$prefix" '
BEGIN {
    n = split(folders, names, "\n")
    for (i = 1; i <= n; ++i) { id[names[i]] = i; for (j = 1; j <= n; ++j) reach[i, j] = 0 }
    allowed_toolkit["toolkit"] = 1; allowed_toolkit["util"] = 1
    bad = 0
}
NF == 4 {
    if (!($2 in id)) next          # a path that is not a folder of src/
    if ($1 == $2) next
    k = ++m; from[k] = $1; to[k] = $2; where[k] = prefix $3 ":" $4
    cnt[$1, $2]++
    reach[id[$1], id[$2]] = 1
    if (!(($1, $2) in via)) via[$1, $2] = where[k]
}
END {
    # Transitive closure (a handful of folders).
    for (k = 1; k <= n; ++k) for (i = 1; i <= n; ++i) if (reach[i, k])
        for (j = 1; j <= n; ++j) if (reach[k, j]) reach[i, j] = 1
    for (k = 1; k <= m; ++k) {
        a = id[from[k]]; b = id[to[k]]
        if (reach[b, a]) {
            printf "%s: %s/ includes %s/, which includes %s/ back (%s)\n", where[k], from[k], to[k], from[k], path(b, a) > "/dev/stderr"
            bad = 1
        }
        if (from[k] == "toolkit" && !(to[k] in allowed_toolkit)) {
            printf "%s: the toolkit includes program code (%s/)\n", where[k], to[k] > "/dev/stderr"
            bad = 1
        }
    }
    if (counts) {
        print "Include lines between folders of src/ (from -> to: lines):"
        for (i = 1; i <= n; ++i) for (j = 1; j <= n; ++j)
            if ((names[i], names[j]) in cnt) printf "  %-9s -> %-9s %4d\n", names[i], names[j], cnt[names[i], names[j]]
        total = 0; pairs = 0
        for (p in cnt) { total += cnt[p]; ++pairs }
        printf "  %d lines, %d folder pairs\n", total, pairs
        circles = 0
        for (i = 1; i <= n; ++i) {
            if (done[i]) continue
            line = names[i]; size = 1
            for (j = i + 1; j <= n; ++j) if (reach[i, j] && reach[j, i]) { line = line " " names[j]; done[j] = 1; ++size }
            if (size > 1) { printf "Circle: %s\n", line; ++circles }
        }
        if (!circles) print "No circles."
    }
    exit bad
}
# The folders on one way from folder a to folder b, as "a -> x -> b" with the
# first include line of each step.
function path(a, b,    q, head, tail, prev, seen, u, v, out, s) {
    head = 1; tail = 1; q[1] = a; seen[a] = 1
    while (head <= tail) {
        u = q[head++]
        if (u == b) break
        for (v = 1; v <= n; ++v)
            if (!seen[v] && ((names[u], names[v]) in cnt)) { seen[v] = 1; prev[v] = u; q[++tail] = v }
    }
    out = ""; v = b
    while (v != a) { s = names[prev[v]] "/ -> " names[v] "/ at " via[names[prev[v]], names[v]]; out = (out == "" ? s : s "; " out); v = prev[v] }
    return out
}'
