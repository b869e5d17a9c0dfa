#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lock_soak.sh -- a locked screen-saver run (/s) under openbox for SECONDS seconds, in an Xephyr
# screen nested in a virtual X server, while a script does at random what users and programs do:
# maps windows (which openbox gives the focus), presses Alt+Tab, changes the screen's size with
# xrandr and types wrong passwords; a screenshot a second after each step must hold no pixel of
# the desktop (the root window's colour) or of the mapped windows. The right password ends it,
# with exit code 0. Exits 77 (skipped) where the tools are missing.
#   lock_soak.sh KYVEL_BINARY X11_TEST_TOOL SECONDS
set -u
bin=$1
tool=$2
seconds=${3:-120}
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool xsetroot ffmpeg openbox Xephyr xrandr
[ -x "$tool" ] || { echo "skipped: the X11 test tool was not built"; exit 77; }
x11_enter KYVEL_LOCK_SOAK_IN_X "-screen 0 1700x1300x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-lock-soak-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    tail -5 "$work/state/kyvel/k_debug.txt" 2>/dev/null
    [ -n "${art:-}" ] && [ -f "$work/shot.png" ] && cp "$work/shot.png" "$art/lock-soak-failed.png"
    exit 1
}
art=${KYVEL_ARTEFACTS:-}
[ -n "$art" ] && mkdir -p "$art"

Xephyr -resizeable -screen 1024x768 -noreset -displayfd 5 5>"$work/xephyr.fd" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 50); do [ -s "$work/xephyr.fd" ] && break; sleep 0.1; done
[ -s "$work/xephyr.fd" ] || fail "Xephyr did not start"
export DISPLAY=:$(tr -d '\n' <"$work/xephyr.fd")
xsetroot -solid '#13579b'
openbox >/dev/null 2>&1 &
pids+=("$!")
sleep 1

mkdir -p "$work/config/kyvel" "$work/pam"
{
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
    printf '"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n'
    printf '"bPasswordLock"=dword:00000001\n"Version"=dword:000001ae\n'
} >"$work/config/kyvel/settings.reg"
printf '#!/bin/sh\npw=$(head -c 512 | tr -d "\\000")\n[ "$pw" = "let me in" ]\n' >"$work/check.sh"
chmod 755 "$work/check.sh"
echo "auth required pam_exec.so expose_authtok quiet $work/check.sh" >"$work/pam/kyvel"
XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" KYVEL_PAM_CONFDIR="$work/pam" \
    "$bin" /s </dev/null >"$work/out.txt" 2>&1 &
pid=$!
pids+=("$pid")

# Past the grace period: 60 frames (mouse moves make events, and the log notes their frames).
for i in $(seq 600); do
    xdotool mousemove $((100 + i % 50)) 100
    sleep 0.2
    last=$(grep -o '^frame [0-9]*' "$work/state/kyvel/k_debug.txt" 2>/dev/null | tail -1 | cut -d' ' -f2)
    [ "${last:-0}" -ge 60 ] && break
    kill -0 "$pid" 2>/dev/null || fail "the run ended at the start: $(cat "$work/out.txt")"
done
[ "${last:-0}" -ge 60 ] || fail "fewer than 60 frames in two minutes"

sizes=(1024x768 1280x1024 1600x1200 800x600)
sw=1024 sh=768
steps=0 shots=0
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ]; do
    case $((RANDOM % 4)) in
        0)  # a window that openbox maps and focuses, kept for a few seconds
            sleep $((2 + RANDOM % 4)) |
                "$tool" attack "$((200 + RANDOM % 600))x$((150 + RANDOM % 400))" normal >/dev/null &
            ;;
        1) xdotool key alt+Tab ;;
        2)
            size=${sizes[$((RANDOM % ${#sizes[@]}))]}
            xrandr -s "$size" 2>/dev/null && sw=${size%x*} sh=${size#*x}
            ;;
        3)
            xdotool key Escape
            sleep 0.5
            xdotool type --delay 20 "wrong$RANDOM"
            xdotool key Return
            ;;
    esac
    steps=$((steps + 1))
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the run ended after step $steps: $(tail -3 "$work/out.txt")"
    x11_grab_rgb "$work/shot.rgb" "$sw" "$sh"
    n=$(od -An -v -tx1 -w3 <"$work/shot.rgb" | grep -c -E ' (13 57 9b|24 68 ac)$')
    shots=$((shots + 1))
    [ "$n" -gt 0 ] && chance=$((${chance:-0} + 1))
    # The picture's palette may hit one of the two colours in a pixel or two by chance (seen
    # once in 900 screenshots); any desktop left showing is far more.
    if [ "$n" -gt 2 ]; then
        ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size "${sw}x$sh" -i "$work/shot.rgb" \
            -y "$work/shot.png" </dev/null
        fail "$n desktop pixels visible after step $steps"
    fi
done

xdotool key Escape
sleep 1
xdotool type --delay 30 "let me in"
xdotool key Return
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the right password did not end the run"
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "exit code $rc"
echo "ok: $steps steps, $shots screenshots without the desktop (${chance:-0} with a pixel or two of its colours in the picture), exit code 0"
