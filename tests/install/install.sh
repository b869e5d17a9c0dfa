#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install.sh -- make install with DESTDIR and PREFIX lays out every file, the man page renders
# without warnings, the desktop entry and the xscreensaver page are valid, and make uninstall
# takes everything away again. Exits 77 (skipped) where man, desktop-file-validate or xmllint
# are missing.
#   install.sh SOURCE_DIR KYVEL_BINARY
set -u
src=$1
bin=$2
for tool in make man desktop-file-validate xmllint; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
dest=$(mktemp -d /tmp/kyvel-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

make -s -C "$src" install-files BUILD="$(dirname "$bin")" DESTDIR="$dest" PREFIX=/usr || fail "make install failed"
expected="etc/pam.d/kyvel
usr/bin/kyvel
usr/share/applications/kyvel.desktop
usr/share/applications/screensavers/kyvel.desktop
usr/share/bash-completion/completions/kyvel
usr/share/icons/hicolor/128x128/apps/kyvel.png
usr/share/icons/hicolor/256x256/apps/kyvel.png
usr/share/icons/hicolor/48x48/apps/kyvel.png
usr/share/icons/hicolor/64x64/apps/kyvel.png
usr/share/icons/hicolor/scalable/apps/kyvel.svg
usr/share/man/man1/kyvel.1
usr/share/metainfo/org.kyvel.kyvel.metainfo.xml
usr/share/xscreensaver/config/kyvel.xml"
got=$(cd "$dest" && find . -type f ! -path ./usr/share/kyvel/install-manifest | sed 's|^\./||' | sort)
[ "$got" = "$expected" ] || fail "installed files differ: $got"
# The manifest records each file with its checksum.
[ "$(grep -vc "^#" "$dest/usr/share/kyvel/install-manifest")" = "$(wc -l <<<"$expected")" ] || fail "the manifest does not record every file"
[ -x "$dest/usr/bin/kyvel" ] || fail "the program is not executable"
"$dest/usr/bin/kyvel" --version | grep -q '^kyvel ' || fail "the installed program does not run"
grep -qx '@include common-auth' "$dest/etc/pam.d/kyvel" || fail "the PAM service does not include common-auth"

# Every option of --help appears in the man page.
page=$(MANWIDTH=100 man -l "$dest/usr/share/man/man1/kyvel.1" 2>"$dest/man.err")
[ -n "$page" ] || fail "man -l rendered nothing"
[ -s "$dest/man.err" ] && fail "man -l warned: $(cat "$dest/man.err")"
MANWIDTH=100 man --warnings -l "$dest/usr/share/man/man1/kyvel.1" 2>&1 >/dev/null | grep -q . &&
    fail "troff warnings in the man page"
for opt in $("$bin" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$opt" <<<"$page" || fail "the man page lacks $opt"
done
for section in KEYS FILES LOCK XSCREENSAVER SETTINGS ENVIRONMENT BUGS AUTHORS COPYRIGHT PHOTOSENSITIVITY "EXIT STATUS"; do
    grep -q "^$section" <<<"$page" || fail "the man page lacks its $section section"
done

for entry in applications/kyvel.desktop applications/screensavers/kyvel.desktop; do
    desktop-file-validate "$dest/usr/share/$entry" || fail "$entry is not valid"
done
xmllint --noout "$dest/usr/share/xscreensaver/config/kyvel.xml" || fail "xscreensaver page not valid XML"

make -s -C "$src" uninstall DESTDIR="$dest" PREFIX=/usr || fail "make uninstall failed"
left=$(cd "$dest" && find . -type f ! -name man.err | wc -l)
[ "$left" = 0 ] || fail "$left files left after make uninstall"

# With the default prefix the program goes under /usr/local, but xscreensaver's page and the PAM
# service go where those programs read them.
make -s -C "$src" install-files BUILD="$(dirname "$bin")" DESTDIR="$dest" || fail "make install (default prefix) failed"
for f in usr/local/bin/kyvel usr/share/xscreensaver/config/kyvel.xml etc/pam.d/kyvel; do
    [ -f "$dest/$f" ] || fail "the default prefix did not install /$f"
done
make -s -C "$src" uninstall DESTDIR="$dest" || fail "make uninstall (default prefix) failed"
left=$(cd "$dest" && find . -type f ! -name man.err | wc -l)
[ "$left" = 0 ] || fail "$left files left after make uninstall (default prefix)"

# A packager's install from the build folder puts the same files in the same places.
build=$(dirname "$bin")
if command -v cmake >/dev/null 2>&1 && [ -f "$build/CMakeCache.txt" ]; then
    DESTDIR="$dest/cm" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install failed"
    got=$(cd "$dest/cm" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$expected" ] || fail "cmake --install gave other files: $got"
    [ -x "$dest/cm/usr/bin/kyvel" ] || fail "cmake --install: the program is not executable"

    # A packager may leave the tests out: the configure needs no GoogleTest then and makes no
    # test programs.
    cmake -S "$src" -B "$dest/notests" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        >"$dest/notests.log" 2>&1 || fail "configure without tests failed: $(tail -n 5 "$dest/notests.log")"
    cmake --build "$dest/notests" --target help 2>/dev/null | grep -q 'test_' &&
        fail "a build without tests still has test programs"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "ok: install and uninstall"
