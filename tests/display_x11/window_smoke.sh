#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# window_smoke.sh -- kyvel --window in a virtual X server: the window shows a changing picture
# that is not black, typed keys reach the program (h shows the help text), and a mouse click
# or Esc ends it with exit code 0; in 32-, 16- and 8-bit frames. Exits 77 (skipped) where the
# tools are missing.
#   window_smoke.sh KYVEL_BINARY
set -u
bin=$1
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg cmp
x11_enter KYVEL_SMOKE_IN_X "-screen 0 800x600x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-x11-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
    local log="$work/$case/state/kyvel/k_debug.txt"
    [ -f "$log" ] && tail -5 "$log"
}

# Grabs the window's area as raw RGB bytes.
grab() { x11_grab_rgb "$1" "$WIDTH" "$HEIGHT" "$X" "$Y"; }

# Bytes of a grab brighter than 16: a black picture has none.
bright_bytes() { tr -d '\000-\020' <"$1" | wc -c; }

# Pixels of a grab in the overlay text colour (255, 240, 125).
text_pixels() { od -An -v -tx1 -w3 <"$1" | grep -c ' ff f0 7d$'; }

run_case() {  # NAME BITS HOW-TO-END
    local t0=$SECONDS
    case=$1
    local bits=$2 how=$3
    local home="$work/$case"
    mkdir -p "$home/config/kyvel"
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n' \
        >"$home/config/kyvel/settings.reg"
    XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        "$bin" --window=640x480 --bits="$bits" </dev/null >"$home/out.txt" 2>&1 &
    local pid=$! win="" before=$failures
    # Wait for the window and take its id once it stays the same for a moment.
    local last=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Kyvel$' 2>/dev/null | tail -1)
        if [ -n "$win" ] && [ "$win" = "$last" ] &&
            eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"; then
            break
        fi
        last=$win
        win=""
        sleep 0.2
    done
    if [ -z "$win" ]; then
        # A window that never maps is more often the virtual server than the program: one
        # more try before it counts.
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        if [ -z "${retrying:-}" ]; then
            echo "retry [$case]: no window appeared"
            retrying=1 run_case "$case" "$bits" "$how"
            return
        fi
        fail "no window appeared"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    xdotool windowfocus --sync "$win"
    # The picture grows out of black, and without sound some modes stay dark for long: look
    # twice, a second apart, for a picture that shows and moves; after each miss n starts a
    # new mode. The limits are generous for sanitizer builds on a busy machine.
    local moving=0
    for _ in $(seq 8); do
        grab "$home/a.rgb"
        sleep 1
        grab "$home/b.rgb"
        if [ "$(bright_bytes "$home/b.rgb")" -gt 1000 ] && ! cmp -s "$home/a.rgb" "$home/b.rgb"; then
            moving=1
            break
        fi
        xdotool type "n"
    done
    [ "$moving" = 1 ] || fail "no changing, non-black picture in 8 tries"

    # h shows the help text; its colour is exact where the frame is shown unscaled in 32 bits.
    xdotool type "h"
    sleep 0.7
    grab "$home/c.rgb"
    if [ "$bits" = 32 ] && [ "$(text_pixels "$home/c.rgb")" -lt $(($(text_pixels "$home/b.rgb") + 2000)) ]; then
        fail "no help text after h"
    fi

    xdotool type --delay 50 "n13"
    sleep 0.5
    if [ "$how" = click ]; then
        xdotool mousemove --window "$win" 320 240 click 1
    else
        xdotool key Escape
    fi
    local rc=""
    for _ in $(seq 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            rc=$?
            break
        fi
        sleep 0.1
    done
    if [ -z "$rc" ]; then
        fail "still running 30 s after the $how"
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    [ "$rc" -eq 0 ] || fail "exit code $rc after the $how: $(cat "$home/out.txt")"
    local log="$home/state/kyvel/k_debug.txt"
    for ch in 0x68 0x6e 0x31 0x33; do  # h, n, 1, 3 reached the window procedure
        grep -q "msg=0x102, wParam=$ch\$" "$log" || fail "key $ch did not arrive"
    done
    if [ "$how" = click ]; then
        grep -q "closing on WM_XBUTTONDOWN" "$log" || fail "the click did not arrive"
    else
        grep -q "WM_KEYDOWN/VK_ESCAPE" "$log" || fail "Esc did not arrive"
    fi
    grep -q "FiniObjects complete - ending program." "$log" || fail "no orderly end in the log"
    # A window starts on one thread and takes the second core only if its frames need it.
    grep -q "frame threads: 1 (up to" "$log" || fail "the window did not start on one thread"
    [ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"
}

run_case 32bit-click 32 click
run_case 16bit-esc 16 esc
run_case 8bit-esc 8 esc

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "3 passed, 0 failed"
