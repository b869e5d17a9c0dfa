#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# packages.sh -- every font face the text code may open comes from a package that
# scripts/bootstrap installs, so a fresh machine draws the same text (a face from a package that
# only some images carry would pass here and fail there). Exits 77 (skipped) without dpkg.
#   packages.sh SOURCE_DIR
set -u
src=$1
command -v dpkg-query >/dev/null 2>&1 || { echo "skipped: dpkg-query is not installed"; exit 77; }
# The packages of the first list in bootstrap (build, run and test).
wanted=$(sed -n '/^pkgs=(/,/^)/p' "$src/scripts/bootstrap" | tr -s ' ()' '\n' | grep -v '^pkgs=$' | grep .)
faces=$(grep -o 'DejaVu[A-Za-z-]*\.ttf' "$src/src/platform/text_ttf.cpp" | sort -u)
[ -n "$faces" ] || { echo "FAIL: no font faces found in text_ttf.cpp"; exit 1; }
failures=0
for face in $faces; do
    path=$(ls /usr/share/fonts/truetype/dejavu/"$face" /usr/share/fonts/dejavu/"$face" 2>/dev/null | head -n 1)
    if [ -z "$path" ]; then
        echo "FAIL: $face is not installed"
        failures=$((failures + 1))
        continue
    fi
    owner=$(dpkg-query -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
    if ! grep -qx "$owner" <<<"$wanted"; then
        echo "FAIL: $face comes from ${owner:-no package}, which scripts/bootstrap does not install"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "every face comes from a bootstrap package"
exit $((failures > 0))
