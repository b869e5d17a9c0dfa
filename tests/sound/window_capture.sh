#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# window_capture.sh -- kyvel --window in a virtual X server with SDL's disk audio driver as the
# sound card: the capture device is opened and started, and the picture reacts to what it
# hears (a loud pulsing tone brightens it against the same run on silence).
# Exits 77 (skipped) where the tools are missing.
#   window_capture.sh KYVEL_BINARY
set -u
bin=$1
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg
x11_enter KYVEL_CAPTURE_IN_X "-screen 0 640x480x24" "$0" "$@"
work=$(mktemp -d /tmp/kyvel-capture-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Ten seconds of raw 44100 Hz 16-bit stereo: a square wave at full strength switched on and off
# every quarter second, and the same length of silence.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=110:sample_rate=44100:duration=10" \
    -af "volume=40,volume='if(lt(mod(t,0.5),0.25),1,0)':eval=frame,aformat=channel_layouts=stereo" \
    -f s16le -acodec pcm_s16le -y "$work/loud.raw" </dev/null || exit 1
head -c "$(stat -c %s "$work/loud.raw")" /dev/zero >"$work/quiet.raw"

grab() { x11_grab_rgb "$1" "$WIDTH" "$HEIGHT" "$X" "$Y"; }
bright_bytes() { tr -d '\000-\100' <"$1" | wc -c; }

# Runs the window on one input; prints the bright bytes summed over four grabs.
run_case() {  # NAME RAWFILE
    local name=$1 raw=$2 home="$work/$1"
    mkdir -p "$home/config/kyvel"
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000001\n"iCurSoundDriver"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n"bSuppressAllMsg"=dword:00000001\n' \
        >"$home/config/kyvel/settings.reg"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$raw" SDL_DISKAUDIOFILE=/dev/null \
        XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        "$bin" --window=320x240 --seed=5 </dev/null >"$home/out.txt" 2>&1 &
    local pid=$! win="" WIDTH="" HEIGHT="" X="" Y=""
    sleep 0.5
    for _ in $(seq 50); do
        win=$(xdotool search --onlyvisible --name '^Kyvel$' 2>/dev/null | tail -1)
        WIDTH=""
        [ -n "$win" ] && eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
        [ -n "$win" ] && [ -n "$WIDTH" ] && break
        win=""
        sleep 0.1
    done
    if [ -z "$win" ]; then
        echo "FAIL [$name]: no window appeared: $(cat "$home/out.txt")" >&2
        kill "$pid" 2>/dev/null
        return 1
    fi
    sleep 2
    local total=0
    for i in 1 2 3 4; do
        grab "$home/g$i.rgb"
        total=$((total + $(bright_bytes "$home/g$i.rgb")))
        sleep 0.3
    done
    xdotool windowfocus --sync "$win" key Escape
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    local log="$home/state/kyvel/k_debug.txt"
    for line in "DirectSoundCaptureCreate() success." "starting capture buffer..." "SoundActive=1"; do
        grep -qF "$line" "$log" || { echo "FAIL [$name]: the log lacks '$line'" >&2; return 1; }
    done
    echo "$total"
}

loud=$(run_case loud "$work/loud.raw") || exit 1
quiet=$(run_case quiet "$work/quiet.raw") || exit 1
echo "bright bytes: loud $loud, silence $quiet"
if [ "$loud" -le $((quiet + quiet / 5 + 2000)) ]; then
    echo "FAIL: the picture does not react to the captured sound"
    exit 1
fi
echo "1 passed, 0 failed"
