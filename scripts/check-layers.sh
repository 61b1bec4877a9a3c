#!/usr/bin/env bash
# Checks the include rules between the source folders.
#   scripts/check-layers.sh [SRC-DIR [RULES-FILE]]
# The rules are the table under "### Layer rules" in docs/ARCHITECTURE.md: one row per folder (or
# file) of SRC-DIR with the folders it may include besides itself. Every '#include "..."' line
# that names a file of SRC-DIR is checked against the row of the including file's folder; a
# folder without a row is an error too, so a new folder gets its rule when it is made.
# Prints each broken rule and exits 1, or prints one summary line and exits 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$root/src}
rules=${2:-$root/docs/ARCHITECTURE.md}

awk -v src="$src" '
  # The rule table: rows of backquoted names after the "### Layer rules" heading.
  FNR == NR {
    if ($0 ~ /^### Layer rules/) { inTable = 1; next }
    if (inTable && $0 ~ /^#/) { inTable = 0 }
    if (!inTable || $0 !~ /^\| `src/) { next }
    split($0, cell, "|")
    n = split(cell[2], names, "`")
    for (i = 2; i <= n; i += 2) {
      name = names[i]; sub(/^src\/?/, "", name); if (name == "") name = "."
      ruled[name] = 1
      if (cell[3] ~ /everything/) { everything[name] = 1; continue }
      m = split(cell[3], may, "`")
      for (j = 2; j <= m; j += 2) {
        target = may[j]; sub(/^src\/?/, "", target); if (target == "") target = "."
        allowed[name, target] = 1
      }
    }
    next
  }
  # A source file: FILENAME relative to src, and its folder.
  FNR == 1 {
    rel = FILENAME; sub("^" src "/", "", rel)
    folder = rel; if (!sub(/\/[^\/]*$/, "", folder)) folder = "."
    who = (rel in ruled) ? rel : folder
    if (!(who in ruled) && !(folder in missing)) {
      missing[folder] = 1
      print "no rule for src/" (folder == "." ? "" : folder) " (" rel ")"; bad++
    }
    files++
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
    if (system("test -f \"" src "/" inc "\"") != 0) next
    target = inc; if (!sub(/\/[^\/]*$/, "", target)) target = "."
    if (target == folder || everything[who] || allowed[who, target] || !(who in ruled)) next
    print "src/" rel ":" FNR ": includes " inc ", but src/" (who == "." ? "" : who) \
          " may not include src/" (target == "." ? "" : target); bad++
  }
  END {
    if (bad) { print bad " broken layer rule(s); the rules are in docs/ARCHITECTURE.md"; exit 1 }
    print "layer rules hold: " files " files checked"
  }
' "$rules" $(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
