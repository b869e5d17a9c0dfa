#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# user_strings.sh -- no text the program shows names a Windows facility (scripts/user-strings
# lists them all); and the lister itself, on a small tree, finds a message box's and a usage
# line's text while leaving the debug log's and compared names alone.
#   user_strings.sh SOURCE_DIR
set -u
src=$1
command -v perl >/dev/null 2>&1 || { echo "skipped: perl is not installed"; exit 77; }
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
perl "$src/scripts/user-strings" --check "$src" || fail "texts name Windows facilities (above)"

work=$(mktemp -d /tmp/kyvel-strings-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/shell"
cat >"$work/src/shell/x.cpp" <<'CPP'
// A message box that names "DirectX" in a comment only.
void F(int code) {
    MessageBox_Show("Sound failed: reinstall "
                    "DirectX", "ERROR");
    LogMessage("(...DSERR_GENERIC)");
    if (!std::strcmp(name, "Scrprev")) return;
    char c = '"';
    const char* kUsage = "Usage: kyvel [/c[:HWND]]";
}
CPP
out=$(perl "$src/scripts/user-strings" --check "$work" 2>/dev/null)
rc=$?
[ "$rc" = 1 ] || fail "the lister's check gave $rc on a tree with two bad texts"
grep -q 'x.cpp:3: names a Windows facility: "Sound failed: reinstall DirectX"' <<<"$out" ||
    fail "the joined message box text was not found: $out"
grep -q 'x.cpp:8: names a Windows facility: "Usage: kyvel \[/c\[:HWND\]\]"' <<<"$out" ||
    fail "the usage line was not found: $out"
[ "$(grep -c 'names a Windows facility' <<<"$out")" = 2 ] || fail "the log line or the compared name was counted: $out"
list=$(perl "$src/scripts/user-strings" "$work")
[ "$(grep -c 'Sound failed' <<<"$list")" = 1 ] || fail "a text is not listed exactly once: $list"

[ "$failures" -eq 0 ] && echo "ok: no text names a Windows facility"
exit $((failures > 0))
