#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# esc_with_silent_players.sh -- a window run in a virtual X server, on a private session bus with
# 200 music players that took their names but never answer and one live player it controls: the
# live player quits, and Esc then ends the run at once with exit code 0 (the media thread is not
# waited for while it asks the silent ones). The bound is generous against a loaded machine (the
# goal is 100 ms); the time is printed. Exits 77 (skipped) where a tool is missing.
#   esc_with_silent_players.sh KYVEL_BINARY FAKE_MPRIS_PLAYER
set -u
bin=$1
fake=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool dbus-run-session
x11_enter KYVEL_MEDIA_ESC_IN_X "-screen 0 800x600x24" "$0" "$@"
if [ -z "${KYVEL_MEDIA_ESC_ON_BUS:-}" ]; then
    exec env KYVEL_MEDIA_ESC_ON_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d /tmp/kyvel-media-esc-XXXXXX)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/state/kyvel/k_debug.txt" ] && tail -5 "$work/state/kyvel/k_debug.txt"
    exit 1
}
# until TRIES COMMAND...: retries the command every 0.1 s, TRIES times at most.
until_ok() {
    local n=$1
    shift
    for _ in $(seq "$n"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
ready() { [ "$(head -n 1 "$1" 2>/dev/null)" = ready ]; }

"$fake" --name=silent --log="$work/silent.log" --hang --names=200 &
pids+=($!)
"$fake" --name=live --log="$work/live.log" --status=Playing &
live=$!
pids+=($live)
until_ok 100 ready "$work/silent.log" && until_ok 100 ready "$work/live.log" || fail "the players did not start"

mkdir -p "$work/config/kyvel"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n"Version"=dword:000001ae\n' \
    >"$work/config/kyvel/settings.reg"
# timeout: a run that never ends is killed, and fails below.
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" KYVEL_MEDIA=mpris \
    timeout -s KILL 60 "$bin" --window=320x240 </dev/null >"$work/out.txt" 2>&1 &
pid=$!
pids+=($pid)
log="$work/state/kyvel/k_debug.txt"
win=""
find_window() { win=$(xdotool search --onlyvisible --name '^Kyvel( screensaver)?$' 2>/dev/null | tail -1); [ -n "$win" ]; }
until_ok 200 find_window || fail "no window appeared"
until_ok 100 grep -q "media control: mpris" "$log" || fail "the run controls no player"
xdotool windowfocus --sync "$win"

kill -9 "$live"  # the player it controls quits; only the silent ones are left to ask
sleep 0.3
t0=$(date +%s%N)
xdotool key Escape
wait "$pid"
rc=$?
t1=$(date +%s%N)
ms=$(((t1 - t0) / 1000000))
echo "exit after Esc with 200 silent players: $ms ms"
[ "$rc" = 0 ] || fail "exit code $rc after Esc: $(cat "$work/out.txt")"
grep -q "WM_KEYDOWN/VK_ESCAPE" "$log" || fail "Esc did not arrive"
[ "$ms" -lt 1000 ] || fail "the run took $ms ms to end after Esc"
echo "ok: Esc ends the run at once with 200 silent players on the bus"
