#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# packages.sh -- every font face the text code asks fontconfig for comes from a package that
# scripts/bootstrap installs, so a fresh machine draws the same text (a face from a package that
# only some images carry would pass here and fail there). Exits 77 (skipped) without dpkg.
#   packages.sh SOURCE_DIR
set -u
src=$1
command -v dpkg-query >/dev/null 2>&1 || { echo "skipped: dpkg-query is not installed"; exit 77; }
# The packages of the first list in bootstrap (build, run and test).
wanted=$(sed -n '/^pkgs=(/,/^)/p' "$src/scripts/bootstrap" | tr -s ' ()' '\n' | grep -v '^pkgs=$' | grep .)
# The families the text code asks fontconfig for, in the weights and widths it asks.
families=$(grep 'kFamilies\[\] = {' "$src/src/platform/text_ttf.cpp" | grep -o '"[^"]*"' | tr -d '"')
[ -n "$families" ] || { echo "FAIL: no font families found in text_ttf.cpp"; exit 1; }
command -v fc-match >/dev/null 2>&1 || { echo "skipped: fc-match is not installed"; exit 77; }
failures=0
while IFS= read -r family; do
    for style in regular bold "bold:width=75" "regular:width=75"; do
        got=$(fc-match -f '%{family}|%{file}' "$family:$style:scalable=true")
        path=${got#*|}
        if ! grep -qi "$family" <<<"${got%%|*}"; then
            echo "FAIL: $family ($style) is not installed (fontconfig offers ${got%%|*})"
            failures=$((failures + 1))
            continue
        fi
        owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$owner" ] || owner=$(dpkg-query -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
        if ! grep -qx "$owner" <<<"$wanted"; then
            echo "FAIL: $family ($style) comes from ${owner:-no package} ($path), which scripts/bootstrap does not install"
            failures=$((failures + 1))
        fi
    done
done <<<"$families"
# The package's build needs nothing that a fresh machine set up by bootstrap lacks, or
# make deb would stop at dpkg-checkbuilddeps there.
deb_extra=$(sed -n '/^if \[ "${1:-}" = "--deb" \]/,/^fi/p' "$src/scripts/bootstrap" | grep -o 'pkgs+=([^)]*)' | tr -s ' ()' '\n' | grep -v '^pkgs+=$' | grep .)
build_deps=$(sed -n '/^Build-Depends:/,/^$/p' "$src/packaging/debian/control" | sed 's/^Build-Depends://' |
    tr ',' '\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep . | grep -v '^debhelper-compat$')
for p in $build_deps; do
    grep -qx "$p" <<<"$wanted
$deb_extra" || { echo "FAIL: Build-Depends names $p, which scripts/bootstrap does not install"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "every face and every build dependency comes from a bootstrap package"
exit $((failures > 0))
