#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# user_install.sh -- make install-files as a user without root (one this test creates): into the
# default prefix it refuses before it puts anything in place; with PREFIX=~/.local it installs
# the user's files under the prefix and says that it skipped the PAM service and xscreensaver's
# system folder; make uninstall then takes it all away. Root only (to create the user); exits
# 77 (skipped) otherwise or where useradd, runuser or make are missing.
#   user_install.sh SOURCE_DIR KYVEL_BINARY
set -u
src=$1
bin=$2
[ "$(id -u)" = 0 ] || { echo "skipped: needs root to create a user"; exit 77; }
for tool in useradd userdel runuser make; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
user="kyvelinst$$"
home=$(mktemp -d /tmp/kyvel-user-install-XXXXXX)
cleanup() {
    userdel "$user" >/dev/null 2>&1
    rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: cannot create the user $user"; exit 1; }
mkdir -p "$home/tree/build"
cp -r "$src/Makefile" "$src/scripts" "$src/data" "$home/tree/"
cp "$bin" "$home/tree/build/kyvel"
cp -r "$(dirname "$bin")/data" "$home/tree/build/"  # what the build makes from data/
chown -R "$user:" "$home"
chmod 755 "$home"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin make -s -C "$home/tree" BUILD=build "$@" >"$home/out" 2>&1; }
# Files in the user's home besides the copied tree and the output (the only place it may write).
owned() { find "$home" -path "$home/tree" -prune -o -type f ! -path "$home/out" -print | sort; }

# The default prefix is the system's: refused before anything is installed, with what to do.
if as_user install-files; then fail "install into /usr/local as a user succeeded"; fi
grep -q "nothing was installed" "$home/out" || fail "no clear refusal: $(cat "$home/out")"
grep -q "PREFIX=~/.local" "$home/out" || fail "the refusal does not say how to install for oneself: $(cat "$home/out")"
[ -z "$(owned)" ] || fail "the refused install left files: $(owned)"

# PREFIX=~/.local, as typed in quotes (the tilde reaches make as it stands).
as_user install-files 'PREFIX=~/.local' || fail "install into ~/.local failed: $(cat "$home/out")"
for f in bin/kyvel share/man/man1/kyvel.1 share/applications/kyvel.desktop \
    share/icons/hicolor/scalable/apps/kyvel.svg share/kyvel/install-manifest; do
    [ -f "$home/.local/$f" ] || fail "~/.local/$f was not installed"
done
[ -x "$home/.local/bin/kyvel" ] || fail "the program is not executable"
grep -q "skipped /etc/pam.d/kyvel (the PAM service" "$home/out" || fail "no word of the PAM service: $(cat "$home/out")"
grep -q "skipped /usr/share/xscreensaver/config/kyvel.xml (xscreensaver" "$home/out" ||
    fail "no word of xscreensaver's page: $(cat "$home/out")"
outside=$(owned | grep -v "^$home/.local/")
[ -z "$outside" ] || fail "files written outside ~/.local: $outside"

as_user uninstall PREFIX="$home/.local" || fail "uninstall failed: $(cat "$home/out")"
left=$(find "$home/.local" -type f | wc -l)
[ "$left" = 0 ] || fail "$left files left in ~/.local after uninstall"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "ok: a user's install into ~/.local, the system's files skipped and said so"
