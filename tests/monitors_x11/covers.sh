#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# covers.sh -- every monitor covered: in a virtual X server with two screens (two monitors, each
# showing a red desktop), kyvel /s shows the picture on the first and black on the second, also
# with "Show the picture on every monitor" (SDL draws on the first X screen only, so a second X
# screen stays black; monitors of one screen show the picture); a locked full-screen run covers
# the second too, an unlocked one outside /s does not. Screenshots of both screens go to
# OUTPUT_FOLDER. Exits 77 (skipped) where the tools are missing.
#   covers.sh KYVEL_BINARY OUTPUT_FOLDER
set -u
bin=$1
out=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg xsetroot od awk
x11_enter KYVEL_COVERS_IN_X "-screen 0 800x600x24 -screen 1 800x600x24" "$0" "$@"
mkdir -p "$out"
work=$(mktemp -d /tmp/kyvel-covers-XXXXXX)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
    [ -f "$work/$case/state/kyvel/k_debug.txt" ] && tail -5 "$work/$case/state/kyvel/k_debug.txt"
}

# The desktop the covers must hide: a red root window on both screens.
xsetroot -display "${DISPLAY%.*}.0" -solid '#ff0000'
xsetroot -display "${DISPLAY%.*}.1" -solid '#ff0000'

settings() {  # LINE...: the case's settings (confirmed, no sound, no CD)
    mkdir -p "$work/$case/config/kyvel"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
        printf '"Version"=dword:000001ae\n"bDebugMode"=dword:00000001\n'
        printf '"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n'
        printf '"Z_FXW"=dword:00000320\n"Z_FXH"=dword:00000258\n"Z_BitDepth"=dword:00000020\n'
        for line in "$@"; do printf '%s\n' "$line"; done
    } >"$work/$case/config/kyvel/settings.reg"
}

start() {  # ARGS...
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" \
        "$bin" "$@" </dev/null >"$work/$case/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
}

# grab SCREEN: screen SCREEN as raw RGB into $work/$case.SCREEN.rgb, and a PNG for the artefacts.
grab() {
    ffmpeg -loglevel error -f x11grab -video_size 800x600 -i "${DISPLAY%.*}.$1+0,0" -frames:v 1 \
        -f rawvideo -pix_fmt rgb24 -y "$work/$case.$1.rgb" </dev/null
    ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size 800x600 -i "$work/$case.$1.rgb" \
        -y "$out/covers-$case-screen$1.png" </dev/null
}

# stats SCREEN: "RED NONBLACK" -- pixels of the red desktop, and pixels that are not black.
stats() {
    od -An -v -tu1 -w3 "$work/$case.$1.rgb" | awk '
        { if ($1 > 200 && $2 < 40 && $3 < 40) red++; if ($1 + $2 + $3 > 30) lit++ }
        END { print red + 0, lit + 0 }'
}

# check WHAT: the first screen shows the picture; the second is black when WHAT is "black";
# neither shows the desktop.
check() {
    local try
    # The picture has dark moments (no sound, a new mode): a few looks a moment apart.
    for try in $(seq 12); do
        grab 0
        grab 1
        read -r red0 lit0 <<<"$(stats 0)"
        read -r red1 lit1 <<<"$(stats 1)"
        [ "$lit0" -gt 500 ] && break
        sleep 0.7
    done
    [ "$red0" -lt 50 ] || fail "the desktop shows on the picture's monitor ($red0 red pixels)"
    [ "$lit0" -gt 500 ] || fail "no picture on the first monitor ($lit0 lit pixels)"
    [ "$red1" -lt 50 ] || fail "the desktop shows on the second monitor ($red1 red pixels)"
    if [ "$1" = black ]; then
        [ "$lit1" -lt 50 ] || fail "the second monitor is not black ($lit1 lit pixels)"
    fi
}

wait_frames() {  # until the run has made frames for a while (or ended)
    for _ in $(seq 60); do
        kill -0 "$pid" 2>/dev/null || { fail "kyvel ended: $(cat "$work/$case/out.txt")"; return 1; }
        grep -q "other monitor(s) covered" "$work/$case/state/kyvel/k_debug.txt" 2>/dev/null && break
        sleep 0.1
    done
    sleep 2.5
    return 0
}

stop() {
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# 1. /s: the picture on the chosen monitor, black on the other.
case=saver-black
settings
start /s
if wait_frames; then
    check black
    grep -q "1 other monitor(s) covered, black" "$work/$case/state/kyvel/k_debug.txt" ||
        fail "no cover reported: $(grep -i cover "$work/$case/state/kyvel/k_debug.txt")"
fi
stop

# 2. /s with the picture on every monitor: never the desktop.
case=saver-picture
settings '"bPictureOnEveryMonitor"=dword:00000001'
start /s
wait_frames && check any
stop

# 3. A locked full-screen run (not /s) covers the other monitor too.
case=locked
settings '"bPasswordLock"=dword:00000001'
mkdir -p "$work/$case/pam"
echo "auth required pam_deny.so" >"$work/$case/pam/kyvel"
KYVEL_PAM_CONFDIR=$work/$case/pam start --seed=3
wait_frames && check black
stop

# 4. A full-screen run without the lock, outside /s, leaves the other monitor to the desktop.
case=unlocked-run
settings
start --seed=3
sleep 3
if kill -0 "$pid" 2>/dev/null; then
    grab 1
    read -r red1 lit1 <<<"$(stats 1)"
    [ "$red1" -gt 400000 ] || fail "the second monitor was covered ($red1 red pixels)"
fi
stop

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed; screenshots in $out"
