#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# data.sh -- what menus, software centres, screen-saver lists and the shell read: the metainfo
# passes appstreamcli's pedantic check and lists this version's release, the PNG icons have their
# sizes, the screenshots the metainfo names are rendered at the sizes it gives, every desktop file
# is valid with the actions the menu offers, and the bash completion offers every option of
# --help. Exits 77 (skipped) where appstreamcli or desktop-file-validate are missing.
#   data.sh SOURCE_DIR BUILD_DIR KYVEL_BINARY
set -u
src=$1 build=$2 bin=$3
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d /tmp/kyvel-data-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Width and height of a PNG from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

meta="$build/data/org.kyvel.kyvel.metainfo.xml"
# No network here: the screenshots' and links' addresses are not fetched.
appstreamcli validate --pedantic --no-net "$meta" >"$work/as.txt" 2>&1 || fail "appstreamcli: $(cat "$work/as.txt")"
grep -E '^[EWIP]:' "$work/as.txt" && fail "appstreamcli has remarks"
version=$("$bin" --version | head -n 1 | cut -d' ' -f2)
top=$(grep -m1 -o '^## [0-9.]* - [0-9-]*' "$src/CHANGELOG.md" | cut -d' ' -f2)
[ "$top" = "$version" ] || fail "the latest release in CHANGELOG.md is $top, the program is $version"
grep -q "<release version=\"$version\" date=\"" "$meta" || fail "the metainfo lacks the release $version"

for s in 48 64 128 256; do
    got=$(png_size "$build/data/icons/${s}x$s/kyvel.png")
    [ "$got" = "${s}x$s" ] || fail "the ${s}x$s icon is $got"
done

# The screenshots, at the names and sizes the metainfo gives (a short render).
bash "$src/scripts/make-screenshots" "$bin" "$work/shots" 30 || fail "make-screenshots failed"
while read -r w h name; do
    got=$(png_size "$work/shots/$name" 2>/dev/null)
    [ "$got" = "${w}x$h" ] || fail "screenshot $name is ${got:-missing}, the metainfo says ${w}x$h"
done < <(sed -n 's|.*width="\([0-9]*\)" height="\([0-9]*\)">https://[^<]*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$meta")

for entry in "$src/data/kyvel.desktop" "$src/data/screensavers/kyvel.desktop"; do
    out=$(desktop-file-validate "$entry" 2>&1) || fail "$entry: $out"
done
grep -qx 'Exec=kyvel /c' "$src/data/kyvel.desktop" || fail "the menu entry has no settings action"
grep -qx 'Exec=kyvel /s' "$src/data/kyvel.desktop" || fail "the menu entry has no full-screen action"
grep -q '^Categories=.*Player' "$src/data/kyvel.desktop" && fail "Kyvel is not a player"

for opt in $("$bin" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$opt" "$src/data/kyvel.bash-completion" || fail "the bash completion lacks $opt"
done
bash -n "$src/data/kyvel.bash-completion" || fail "the bash completion does not parse"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "ok: metainfo, icons, screenshots, desktop files and completion"
