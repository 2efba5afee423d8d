#!/usr/bin/env bash
# Checks every include line of src/ against the folders' table, docs/layers.tsv
# (the same table the build makes one library per folder from).
#
#   tools/check-includes.sh [--counts] [src-folder]
#   tools/check-includes.sh --page [src-folder]        print the table as Markdown
#   tools/check-includes.sh --write-page [src-folder]  write it into docs/architecture.md
#   tools/check-includes.sh --self-test
#
# The table and the page are read beside the src folder: <src>/../docs/layers.tsv
# and <src>/../docs/architecture.md.
#
# Fails (exit 1) when
#   - an include of "folder/..." names a folder of src/ that the including
#     file's folder may not include (a folder above it, or one beside it that
#     the table does not list); for the toolkit, any program code;
#   - a quoted include climbs with "../" (the compiler finds "../x.h" beside
#     the including file, whatever the include paths say, so only this check
#     can refuse it);
#   - an angle-bracket include names a header of src/ (<app/app.h>);
#   - the table is malformed: a folder that may include one listed after it
#     (which would allow a circle), a list that is not closed (a folder that
#     may include B must list what B may include, since the compiler sees it
#     through B's headers), a core folder that includes a GUI one, a folder of
#     src/ missing from the table or a row for a folder that does not exist;
#   - the table in docs/architecture.md is not the one the .tsv makes.
# Each fault is printed first, as "file:line: ...", with at most two lines of
# context under it (what the folder may include, and a circle the include
# closes); a count of the faults ends the output.
# With --counts it also prints how many include lines go from each folder to
# each other folder.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--self-test" ]; then
  exec bash "$here/check-includes-self-test.sh" "$0"
fi

mode=check
counts=0
case "${1:-}" in
  --counts) counts=1; shift ;;
  --page) mode=page; shift ;;
  --write-page) mode=write-page; shift ;;
esac
src="${1:-$(cd "$here/.." && pwd)/src}"
if [ ! -d "$src" ]; then
  echo "check-includes: no folder $src" >&2
  exit 2
fi
src="$(cd "$src" && pwd)"
root="$(dirname "$src")"
table="$root/docs/layers.tsv"
page="$root/docs/architecture.md"
if [ ! -f "$table" ]; then
  echo "check-includes: no table $table" >&2
  exit 2
fi
prefix="$(basename "$src")/"

# The lines of the page that hold the table (written by --write-page).
begin_mark='<!-- folders table: written from docs/layers.tsv by tools/check-includes.sh --write-page -->'
end_mark='<!-- end of the folders table -->'

# Reads the table; with "page" prints it as Markdown, with "check" checks it
# and every include record read from standard input.
run_awk() {
  local what="$1"
  awk -F'\t' -v what="$what" -v counts="$counts" -v prefix="$prefix" -v table_name="docs/layers.tsv" \
      -v disk="$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | LC_ALL=C sort)" '
function fault(where, text) {
    ++faults
    shown = (faults <= 10)
    if (shown) printf "%s: %s\n", where, text > "/dev/stderr"
}
function context(text) { if (shown) printf "  %s\n", text > "/dev/stderr" }
function list_of(f,    i, out) {
    out = ""
    for (i = 1; i <= n; ++i) if ((f, names[i]) in may) out = out (out == "" ? "" : " ") names[i] "/"
    return out == "" ? "nothing" : out
}
function md_list(f,    i, out, all) {
    out = ""; all = 1
    for (i = 1; i < id[f]; ++i) {
        if ((f, names[i]) in may) out = out (out == "" ? "" : ", ") "`" names[i] "`"
        else all = 0
    }
    if (id[f] > 5 && all) out = "every folder listed before it"
    if (out == "") out = "nothing"
    if (kind[f] == "gui") out = out " (and Dear ImGui)"
    return out
}
# The table.
FILENAME == ARGV[1] {
    if ($0 ~ /^[[:space:]]*(#|$)/) next
    where = table_name ":" FNR
    if (NF != 4) { fault(where, "a row needs four columns separated by tabs (folder, kind, may include, owns), not " NF); next }
    f = $1
    if (f in id) { fault(where, f "/ is listed twice"); next }
    id[f] = ++n; names[n] = f; row[f] = FNR; owns[f] = $4; kind[f] = $2
    if ($2 != "core" && $2 != "gui") fault(where, "the kind of " f "/ is \"" $2 "\", not core or gui")
    if ($3 != "-") {
        k = split($3, deps, " ")
        for (i = 1; i <= k; ++i) {
            d = deps[i]
            if (!(d in id)) { fault(where, f "/ may include " d "/, which is not listed above it (the table runs from the bottom up; a folder may include only folders below it)"); continue }
            may[f, d] = 1
            if (kind[f] == "core" && kind[d] == "gui") fault(where, "the core folder " f "/ may include the GUI folder " d "/")
        }
    }
    next
}
# The include records: file (under src/), line, the include line itself.
{
    if (!tabled) check_table()
    file = $1; line = $2; text = $0
    sub(/^[^\t]*\t[^\t]*\t/, "", text)
    where = prefix file ":" line
    from = file; sub(/\/.*/, "", from)
    if (from == file) { fault(where, "a file outside the folders of src/"); next }
    if (!(from in id)) next          # reported once, as a folder missing from the table
    quoted = (text ~ /include[[:space:]]*"/)
    path = text
    sub(/^[^"<]*["<]/, "", path); sub(/[">].*$/, "", path)
    to = path; sub(/\/.*/, "", to)
    if (quoted && ("/" path "/") ~ /\/\.\.\//) {
        fault(where, "#include \"" path "\" climbs out of its folder with ../: name the folder, as in \"" clean(path) "\"")
        next
    }
    if (to == path || !(to in id)) next     # a header beside the file, or not one of src/
    if (!quoted) {
        fault(where, "#include <" path "> names a header of src/ with angle brackets: write \"" path "\"")
        if (to != from && !((from, to) in may)) context(from "/ may not include " to "/ either (" table_name ":" row[from] ": " from "/ may include " list_of(from) ")")
        next
    }
    if (to == from) next
    ++cnt[from, to]
    if (!((from, to) in via)) via[from, to] = where
    if ((from, to) in may) next
    k = ++bad; bad_from[k] = from; bad_to[k] = to; bad_where[k] = where; bad_path[k] = path
}
function clean(p) { while (p ~ /^\.\.\//) sub(/^\.\.\//, "", p); return p }
function check_table(    f, i, j, d, e, seen, missing) {
    tabled = 1
    for (i = 1; i <= n; ++i) {
        f = names[i]
        for (j = 1; j < i; ++j) {
            d = names[j]
            if (!((f, d) in may)) continue
            missing = ""
            for (e = 1; e < j; ++e)
                if (((d, names[e]) in may) && !((f, names[e]) in may)) missing = missing (missing == "" ? "" : " ") names[e] "/"
            if (missing != "")
                fault(table_name ":" row[f], f "/ may include " d "/ but does not list " missing ", which " d "/ may include (the compiler lets " f "/ see it through " d "/)")
        }
    }
    split(disk, on_disk, "\n")
    for (i in on_disk) if (on_disk[i] != "") {
        seen[on_disk[i]] = 1
        if (!(on_disk[i] in id)) fault(prefix on_disk[i] "/", "a folder missing from " table_name)
    }
    for (i = 1; i <= n; ++i) if (!(names[i] in seen)) fault(table_name ":" row[names[i]], "no folder " prefix names[i] "/")
}
END {
    if (!tabled) check_table()
    if (what == "page") {
        print "| Folder | Owns | May include |"
        print "|---|---|---|"
        for (i = 1; i <= n; ++i) printf "| `%s/` | %s | %s |\n", names[i], owns[names[i]], md_list(names[i])
        exit faults ? 1 : 0
    }
    # Which folders reach which through the include lines as they are, to
    # name the circle an include against the table closes.
    for (i = 1; i <= n; ++i) for (j = 1; j <= n; ++j) reach[i, j] = ((names[i], names[j]) in cnt)
    for (k = 1; k <= n; ++k) for (i = 1; i <= n; ++i) if (reach[i, k])
        for (j = 1; j <= n; ++j) if (reach[k, j]) reach[i, j] = 1
    for (k = 1; k <= bad; ++k) {
        from = bad_from[k]; to = bad_to[k]
        if (from == "toolkit")
            fault(bad_where[k], "#include \"" bad_path[k] "\": the toolkit includes program code (" to "/); it may include only " list_of(from) " and Dear ImGui")
        else
            fault(bad_where[k], "#include \"" bad_path[k] "\": " from "/ may not include " to "/ (" table_name ":" row[from] ": " from "/ may include " list_of(from) ")")
        if (reach[id[to], id[from]] && !((from, to) in circle_told)) {
            context("and " to "/ includes " from "/ back, a circle: " circle_path(id[to], id[from]))
            circle_told[from, to] = 1
        }
    }
    if (counts) {
        print "Include lines between folders of src/ (from -> to: lines):"
        total = 0; pairs = 0
        for (i = 1; i <= n; ++i) for (j = 1; j <= n; ++j)
            if ((names[i], names[j]) in cnt) {
                printf "  %-9s -> %-9s %4d\n", names[i], names[j], cnt[names[i], names[j]]
                total += cnt[names[i], names[j]]; ++pairs
            }
        printf "  %d lines, %d folder pairs\n", total, pairs
    }
    if (faults > 10) printf "... and %d more\n", faults - 10 > "/dev/stderr"
    if (faults) printf "check-includes: %d fault%s against %s\n", faults, faults == 1 ? "" : "s", table_name > "/dev/stderr"
    exit faults ? 1 : 0
}
# The folders on one way from folder a to folder b, as "a/ -> x/ at file:line; ..."
function circle_path(a, b,    q, head, tail, prev, seen, u, v, out, s) {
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
}' "$table" -
}

if [ "$mode" = page ]; then
  run_awk page < /dev/null
  exit $?
fi
if [ "$mode" = write-page ]; then
  tmp="$(mktemp)"
  trap 'rm -f "$tmp"' EXIT
  run_awk page < /dev/null > "$tmp.table"
  awk -v begin="$begin_mark" -v end="$end_mark" -v tablefile="$tmp.table" '
    $0 == begin { print; while ((getline l < tablefile) > 0) print l; skip = 1; found = 1; next }
    $0 == end { skip = 0 }
    !skip { print }
    END { if (!found) exit 3 }' "$page" > "$tmp" || { echo "check-includes: $page has no line $begin_mark" >&2; rm -f "$tmp.table"; exit 2; }
  rm -f "$tmp.table"
  cat "$tmp" > "$page"
  echo "check-includes: wrote the folders table into $page"
  exit 0
fi

status=0
(cd "$src" && grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inl' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' . || true) |
  sed -E 's#^\./##; s#^([^:]*):([0-9]+):#\1\t\2\t#' | LC_ALL=C sort -t"$(printf '\t')" -k1,1 -k2,2n |
  run_awk check || status=1

# The page shows the table the .tsv makes.
if [ ! -f "$page" ]; then
  echo "${page#"$root"/}: missing (it shows the folders' table)" >&2
  status=1
else
  # (A table with faults of its own has been reported above.)
  if want="$(run_awk page < /dev/null 2>/dev/null)"; then
    have="$(awk -v begin="$begin_mark" -v end="$end_mark" '$0 == end { on = 0 } on { print } $0 == begin { on = 1 }' "$page")"
    if [ "$want" != "$have" ]; then
      line=$(grep -nF -- "$begin_mark" "$page" | head -n1 | cut -d: -f1)
      echo "docs/architecture.md:${line:-1}: the folders' table is not the one docs/layers.tsv makes; tools/check-includes.sh --write-page writes it" >&2
      diff <(printf '%s\n' "$have") <(printf '%s\n' "$want") | grep -E '^[<>]' | head -n 2 |
        sed 's/^</  the page has:/; s/^>/  the table makes:/' >&2 || true
      status=1
    fi
  fi
fi
exit $status
