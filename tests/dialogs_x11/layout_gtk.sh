#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# layout_gtk.sh -- the GTK dialogs' layout as GTK allocates it, at scale 1 on a 1920x1080 screen
# and at GDK_SCALE=2 on a 3840x2160 one: every dialog (main, advanced, About, first use) is
# opened by its mnemonic and kept as a screenshot; no control's allocation leaves its frame or
# the window; and a capture device with a 200-character name (a PipeWire null sink's monitor)
# leaves the main dialog's size as it was. Exits 77 (skipped) where the tools are missing.
#   layout_gtk.sh KYVEL_BINARY OUTPUT_FOLDER
set -u
bin=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg awk dbus-run-session pipewire wireplumber pipewire-pulse pactl
mkdir -p "$out"

# The outer run: one virtual X server (and one private session bus) per scale.
if [ -z "${KYVEL_LAYOUT_SCALE:-}" ]; then
    rc=0
    for s in "1 1920x1080" "2 3840x2160"; do
        set -- $s
        KYVEL_LAYOUT_SCALE=$1 KYVEL_LAYOUT_SIZE=$2 xvfb-run -a -s "-noreset -screen 0 ${2}x24" \
            dbus-run-session -- bash "$here/layout_gtk.sh" "$bin" "$out" || rc=1
    done
    exit $rc
fi

export NO_AT_BRIDGE=1 GDK_SCALE=$KYVEL_LAYOUT_SCALE
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
scale=$KYVEL_LAYOUT_SCALE
work=$(mktemp -d /tmp/kyvel-layout-XXXXXX)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
started=()
trap 'kill "${started[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [scale $scale, $case]: $*"
    failures=$((failures + 1))
}

# A sound server of the test's own: PipeWire, its session manager and its PulseAudio server.
pipewire >"$work/pipewire.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
wireplumber >"$work/wireplumber.log" 2>&1 &
started+=($!)
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
started+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if ! pactl info >/dev/null 2>&1; then
    echo "skipped: the PipeWire sound server did not start: $(tail -n 3 "$work"/*.log)"
    exit 77
fi
export SDL_AUDIODRIVER=pulseaudio

KEY_LINE='[HKEY_CURRENT_USER\SOFTWARE\rovuruzodiduzivi]'
# Starts kyvel /c with settings of the case's own; layout lines go to $work/$case.layout.
start() {
    mkdir -p "$work/$case/config/kyvel" "$work/$case/state"
    printf 'REGEDIT4\n\n%s\n"Version"=dword:000001ae\n"iCurSoundDriver"=dword:00000000\n' \
        "$KEY_LINE" >"$work/$case/config/kyvel/settings.reg"
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" \
        KYVEL_DIALOG_LAYOUT="$work/$case.layout" "$bin" /c </dev/null >"$work/$case.out" 2>&1 &
    pid=$!
    started+=("$pid")
}

# Waits for a visible window named exactly $1 and focuses it ($win).
wait_window() {
    win=""
    for _ in $(seq 300); do
        win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$win" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$win" ]; then
        fail "no window \"$1\": $(cat "$work/$case.out")"
        return 1
    fi
    sleep 0.7
    xdotool windowfocus --sync "$win" 2>/dev/null
    return 0
}

screenshot() {
    xdotool mousemove 0 0  # no tooltip in the picture
    sleep 0.2
    ffmpeg -loglevel error -f x11grab -video_size "$KYVEL_LAYOUT_SIZE" -i "$DISPLAY" -frames:v 1 \
        -y "$out/scale$scale-$1.png" </dev/null || fail "no screenshot $1"
}

wait_exit() {
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; return 0; }
        sleep 0.1
    done
    fail "kyvel /c still running"
    kill "$pid"
}

# Every visible control inside the window and inside its frame; prints one line per fault.
check_layout() {
    awk '
        $1 == "dialog" { name = $2; W = $(NF - 1); H = $NF; next }
        ($1 == "control" && $4 == 1) || $1 == "value" {
            o = ($1 == "control") ? 5 : 3
            x = $o; y = $(o + 1); w = $(o + 2); h = $(o + 3)
            fx = $(o + 5); fy = $(o + 6); fw = $(o + 7); fh = $(o + 8)
            what = name " " $1 " " $2
            if (x < 0 || y < 0 || x + w > W || y + h > H)
                print what " at " x "," y " " w "x" h " leaves the window " W "x" H
            if (fw >= 0 && (x < fx || y < fy || x + w > fx + fw || y + h > fy + fh))
                print what " at " x "," y " " w "x" h " leaves its frame at " fx "," fy " " fw "x" fh
        }' "$1"
}

# 1. Every dialog, opened by its mnemonic from the main one.
case=dialogs
start
if wait_window "Kyvel 4.30"; then
    screenshot main
    xdotool key alt+p
    if wait_window "Advanced Options for Kyvel"; then
        screenshot advanced
        xdotool key Escape
    fi
    wait_window "Kyvel 4.30" && xdotool key alt+a
    if wait_window "About Kyvel"; then
        screenshot about
        xdotool key Escape
    fi
    wait_window "Kyvel 4.30" && xdotool key alt+r
    if wait_window "Kyvel: First Use"; then
        screenshot first-use
        xdotool key Escape
    fi
    wait_window "Kyvel 4.30" && xdotool key Escape
    wait_exit
    for d in "Kyvel 4.30" "Advanced Options for Kyvel" "About Kyvel" "Kyvel: First Use"; do
        grep -q "^dialog \"$d\"" "$work/$case.layout" 2>/dev/null || fail "no layout of \"$d\""
    done
    faults=$(check_layout "$work/$case.layout")
    [ -z "$faults" ] || fail "$faults"
fi

# 2. A sound device whose name is 200 characters long: the same dialog size, the name in the
#    list (ellipsized there, whole in the tooltip).
long=$(printf 'Loudspeakers%.0s' $(seq 17) | cut -c1-200)
if pactl load-module module-null-sink sink_name=kyvel_long \
        "sink_properties=device.description=$long" >/dev/null; then
    case=long-name
    start
    if wait_window "Kyvel 4.30"; then
        screenshot main-long-device
        xdotool key Escape
        wait_exit
        grep -q "^control 1028 .*$long" "$work/$case.layout" ||
            fail "the 200-character device is not the one shown: $(grep '^control 1028' "$work/$case.layout")"
        before=$(grep '^dialog "Kyvel 4.30"' "$work/dialogs.layout" | head -1 | awk '{print $(NF-1), $NF}')
        after=$(grep '^dialog "Kyvel 4.30"' "$work/$case.layout" | head -1 | awk '{print $(NF-1), $NF}')
        [ -n "$before" ] && [ "$before" = "$after" ] ||
            fail "the dialog's size changed from $before to $after with a long device name"
        faults=$(check_layout "$work/$case.layout")
        [ -z "$faults" ] || fail "$faults"
    fi
else
    fail "pactl could not make the null sink"
fi

for f in "$work"/*.layout; do cp "$f" "$out/scale$scale-$(basename "$f")"; done
if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "scale $scale: all passed; screenshots in $out"
