#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# uninstall_safety.sh -- make install-files and make uninstall with blanks and shell characters in
# DESTDIR and PREFIX put the files at those very paths and take only them away: files named
# after the pieces a split path would make stay; uninstall removes only what the install manifest
# records and only while it is unchanged; an administrator's own PAM service is kept. Runs on a
# copy of the Makefile, scripts/ and data/, so that the pieces land in a folder of its own.
#   uninstall_safety.sh SOURCE_DIR KYVEL_BINARY
set -u
src=$1
bin=$2
command -v make >/dev/null 2>&1 || { echo "skipped: make is not installed"; exit 77; }
t=$(mktemp -d /tmp/kyvel-uninstall-XXXXXX)
trap 'rm -rf "$t"' EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
}

tree="$t/tree"  # make runs here: relative pieces of a split path would land in it
mkdir -p "$tree/build"
cp -r "$src/Makefile" "$src/scripts" "$src/data" "$tree/"
cp "$bin" "$tree/build/kyvel"
cp -r "$(dirname "$bin")/data" "$tree/build/"  # what the build makes from data/
mk() { make -s -C "$tree" BUILD=build "$@" >"$t/out" 2>&1; }

dest="$t/victim dir"
manifest_of() { echo "$dest$1/share/kyvel/install-manifest"; }
files_of() {
    local root="$dest$1"
    files=("$root/bin/kyvel" "$root/share/man/man1/kyvel.1" "$root/share/applications/kyvel.desktop"
        "$root/share/icons/hicolor/scalable/apps/kyvel.svg" "$dest/usr/share/xscreensaver/config/kyvel.xml"
        "$dest/etc/pam.d/kyvel" "$(manifest_of "$1")")
}
# What "rm -f $(DESTDIR)$(PREFIX)/bin/kyvel ..." split at the blanks would name, for a PREFIX
# "/opt/p q...": the truncated DESTDIR, and pieces relative to the folder make runs in.
planted_of() {
    local tail=${1#/opt/p }
    planted=("$t/victim" "$tree/dir/opt/p" "$tree/$tail/bin/kyvel" "$tree/$tail/share/man/man1/kyvel.1"
        "$tree/dir/etc/pam.d/kyvel" "$tree/dir/usr/share/xscreensaver/config/kyvel.xml")
}
plant() {
    local p
    for p in "${planted[@]}"; do
        mkdir -p "$(dirname "$p")"
        echo "not kyvel's" >"$p"
    done
}
planted_kept() {
    local p
    for p in "${planted[@]}"; do
        [ "$(cat "$p" 2>/dev/null)" = "not kyvel's" ] || fail "$1 took $p"
    done
}

# Blanks alone, then every character a shell reads as its own.
for prefix in "/opt/p q" "/opt/p q;'\"&*\`(x)\$HOME"; do
    case="PREFIX=$prefix"
    files_of "$prefix"
    planted_of "$prefix"
    plant
    mk install-files DESTDIR="$dest" PREFIX="$prefix" || fail "install failed: $(cat "$t/out")"
    for f in "${files[@]}"; do [ -f "$f" ] || fail "not installed: $f"; done
    cmp -s "$bin" "$dest$prefix/bin/kyvel" || fail "the program was not copied as it is"
    planted_kept install
    mk uninstall DESTDIR="$dest" PREFIX="$prefix" || fail "uninstall failed: $(cat "$t/out")"
    for f in "${files[@]}"; do [ ! -e "$f" ] || fail "left after uninstall: $f"; done
    planted_kept uninstall
    rm -rf "$dest" "$tree/dir" "$tree/q"*
done

# Only what the manifest records, and only while it holds what was installed.
case=unchanged-only
prefix="/opt/p q;'\"&*\`(x)"
root="$dest$prefix"
manifest=$(manifest_of "$prefix")
mk install-files DESTDIR="$dest" PREFIX="$prefix" || fail "install failed: $(cat "$t/out")"
echo "my notes" >"$root/share/man/man1/kyvel.1"                       # changed by hand
echo "mine" >"$t/elsewhere"
rm "$root/share/applications/kyvel.desktop"
ln -s "$t/elsewhere" "$root/share/applications/kyvel.desktop"          # a link in its place
echo "another program" >"$root/bin/other"                            # never recorded
mk uninstall DESTDIR="$dest" PREFIX="$prefix" || fail "uninstall failed: $(cat "$t/out")"
[ "$(cat "$root/share/man/man1/kyvel.1")" = "my notes" ] || fail "a changed file was removed"
grep -qF "kept $root/share/man/man1/kyvel.1: it was changed" "$t/out" || fail "no word of the kept file: $(cat "$t/out")"
[ -L "$root/share/applications/kyvel.desktop" ] && [ "$(cat "$t/elsewhere")" = mine ] ||
    fail "a link in place of an installed file was removed or followed"
[ -f "$root/bin/other" ] || fail "a file that was never installed was removed"
[ ! -e "$root/bin/kyvel" ] && [ ! -e "$manifest" ] || fail "the unchanged files or the manifest are left"
rm -rf "$dest"

# Without a manifest (an install from before there was one, or another PREFIX) nothing goes.
case=no-manifest
mkdir -p "$root/bin"
echo "someone's" >"$root/bin/kyvel"
mk uninstall DESTDIR="$dest" PREFIX="$prefix" || fail "uninstall failed: $(cat "$t/out")"
[ -f "$root/bin/kyvel" ] || fail "a file was removed without a manifest"
grep -q "no install manifest" "$t/out" || fail "no word of the missing manifest: $(cat "$t/out")"
rm -rf "$dest"

# The administrator's own PAM service stays through install and uninstall, and install says so;
# one identical to ours is left alone and not recorded; ours from an earlier install is updated.
case=pam-kept
mkdir -p "$dest/etc/pam.d"
printf '#%%PAM-1.0\nauth required pam_unix.so\n' >"$dest/etc/pam.d/kyvel"
cp "$dest/etc/pam.d/kyvel" "$t/admin-pam"
mk install-files DESTDIR="$dest" PREFIX=/usr || fail "install failed: $(cat "$t/out")"
cmp -s "$t/admin-pam" "$dest/etc/pam.d/kyvel" || fail "install replaced the administrator's PAM service"
grep -qF "kept the existing $dest/etc/pam.d/kyvel" "$t/out" || fail "install did not say it kept it: $(cat "$t/out")"
mk uninstall DESTDIR="$dest" PREFIX=/usr || fail "uninstall failed: $(cat "$t/out")"
cmp -s "$t/admin-pam" "$dest/etc/pam.d/kyvel" || fail "uninstall removed the administrator's PAM service"
cp "$src/data/pam.d/kyvel" "$dest/etc/pam.d/kyvel"
mk install-files DESTDIR="$dest" PREFIX=/usr || fail "install failed: $(cat "$t/out")"
mk uninstall DESTDIR="$dest" PREFIX=/usr || fail "uninstall failed: $(cat "$t/out")"
[ -f "$dest/etc/pam.d/kyvel" ] || fail "uninstall removed a PAM service the install had found in place"
rm -rf "$dest"
mk install-files DESTDIR="$dest" PREFIX=/usr && mk install-files DESTDIR="$dest" PREFIX=/usr ||
    fail "a second install failed: $(cat "$t/out")"
grep -q "kept the existing" "$t/out" && fail "a second install took its own PAM service for someone else's"
mk uninstall DESTDIR="$dest" PREFIX=/usr || fail "uninstall failed: $(cat "$t/out")"
left=$(cd "$dest" && find . -type f | wc -l)
[ "$left" = 0 ] || fail "$left files left after two installs and an uninstall"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "ok: install and uninstall with blanks and shell characters, manifest, PAM service kept"
