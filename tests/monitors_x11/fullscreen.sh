#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fullscreen.sh -- a window run under a window manager (openbox, 1920x1080): the window is titled
# "Kyvel", F11 makes it cover the monitor and F11 again gives it its place and size back, and
# Alt+Return does the same. Screenshots go to OUTPUT_FOLDER. Exits 77 (skipped) where the tools
# are missing.
#   fullscreen.sh KYVEL_BINARY OUTPUT_FOLDER
set -u
bin=$1
out=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg openbox
x11_enter KYVEL_FULLSCREEN_IN_X "-screen 0 1920x1080x24" "$0" "$@"
mkdir -p "$out"
work=$(mktemp -d /tmp/kyvel-fullscreen-XXXXXX)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xdotool search --class openbox >/dev/null 2>&1 && break
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
done
sleep 0.5

mkdir -p "$work/config" "$work/state"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    "$bin" --window=640x480 --seed=3 </dev/null >"$work/out.txt" 2>&1 &
pid=$!
pids+=("$pid")

win=""
for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^Kyvel$' 2>/dev/null | tail -1)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window titled \"Kyvel\": $(cat "$work/out.txt")"; exit 1; }
sleep 1

# geometry: "X Y W H" of the window on the screen (its frame's inside).
geometry() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    echo "$X $Y $WIDTH $HEIGHT"
}

# press KEYS NAME: the keys toggle full screen on and off again.
press() {
    local keys=$1 name=$2 before during after
    xdotool windowfocus --sync "$win" 2>/dev/null
    before=$(geometry)
    xdotool key "$keys"
    sleep 1
    during=$(geometry)
    ffmpeg -loglevel error -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
        -y "$out/fullscreen-$name.png" </dev/null
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key "$keys"
    sleep 1
    after=$(geometry)
    echo "$name: before $before, during $during, after $after"
    [ "$during" = "0 0 1920 1080" ] || fail "$keys: the window does not cover the monitor ($during)"
    [ "$(echo "$before" | cut -d' ' -f3,4)" = "$(echo "$after" | cut -d' ' -f3,4)" ] &&
        [ "$before" = "$after" ] || fail "$keys: the window did not come back ($before, then $after)"
    [ "$(echo "$before" | cut -d' ' -f3,4)" != "1920 1080" ] || fail "$keys: full screen before the key"
}

press F11 f11
press alt+Return alt-return
kill -0 "$pid" 2>/dev/null || fail "the run ended: $(cat "$work/out.txt")"

xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end the run"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed; screenshots in $out"
