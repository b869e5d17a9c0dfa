#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# server_capture.sh -- kyvel --window against a real sound server of the test's own (PipeWire
# with WirePlumber and pipewire-pulse, or PulseAudio) on a private runtime folder, with a
# virtual microphone made before two null outputs: what the first run captures, the picture's
# reaction to sound played into the default output, following a new default output, falling
# back when the captured source goes, the device stored by name, an older file's position, and
# the configuration dialog's list (monitors first) with what its OK stores.
# Exits 77 (skipped) where the tools are missing.
#   server_capture.sh KYVEL_BINARY pipewire|pulseaudio
set -u
bin=$1 server=${2:-pipewire}
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg pactl pacat dbus-run-session
case $server in
    pipewire) x11_require pipewire wireplumber pipewire-pulse ;;
    pulseaudio) x11_require pulseaudio ;;
    *) echo "unknown server $server" >&2; exit 2 ;;
esac
x11_enter KYVEL_SERVER_CAPTURE_IN_X "-screen 0 1280x1024x24" "$0" "$@"
# WirePlumber needs a session bus: a private one for this test.
[ -n "${KYVEL_SERVER_CAPTURE_BUS:-}" ] ||
    exec env KYVEL_SERVER_CAPTURE_BUS=1 dbus-run-session -- bash "$0" "$@"

work=$(mktemp -d /tmp/kyvel-server-$server-XXXXXX)
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
export PIPEWIRE_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
unset PULSE_SERVER SDL_AUDIODRIVER KYVEL_AUDIO_DRIVER
server_pids=()
kyvel_pid=""
cleanup() {
    [ -n "$kyvel_pid" ] && kill "$kyvel_pid" 2>/dev/null
    local p
    for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    # KYVEL_KEEP=1 keeps the servers' logs and the runs' output for a look.
    if [ -n "${KYVEL_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL [$server]: $*" >&2; exit 1; }

if [ "$server" = pipewire ]; then
    pipewire >"$work/pipewire.log" 2>&1 &
    server_pids+=($!)
    for _ in $(seq 50); do [ -S "$work/run/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >"$work/wireplumber.log" 2>&1 &
    server_pids+=($!)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    server_pids+=($!)
else
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --load=module-native-protocol-unix >"$work/pulseaudio.log" 2>&1 &
    server_pids+=($!)
fi
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the sound server did not start"

# The microphone first, as a desktop with a webcam lists it; then the two outputs.
if [ "$server" = pipewire ]; then
    pactl load-module module-null-sink media.class=Audio/Source/Virtual sink_name=vmic \
        sink_properties=device.description=VirtualMic >/dev/null || fail "no virtual microphone"
else
    pactl load-module module-null-source source_name=vmic description=VirtualMic >/dev/null ||
        fail "no virtual microphone"
fi
load_sink() {  # NAME: prints the module's number
    pactl load-module module-null-sink sink_name="$1" sink_properties=device.description="$1"
}
modA=$(load_sink nullA) && modB=$(load_sink nullB) || fail "no null outputs"
for _ in $(seq 50); do
    [ "$(pactl list short sources | grep -c -e vmic -e nullA.monitor -e nullB.monitor)" -ge 3 ] && break
    sleep 0.1
done
pactl set-default-sink nullA

# Loud pulsing sound (a square-ish tone switched on and off every quarter second) as raw 44100 Hz
# 16-bit stereo, played into an output while the picture is watched.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=110:sample_rate=44100:duration=12" \
    -af "volume=40,volume='if(lt(mod(t,0.5),0.25),1,0)':eval=frame,aformat=channel_layouts=stereo" \
    -f s16le -acodec pcm_s16le -y "$work/loud.raw" </dev/null || fail "ffmpeg"
play_into() { pacat --playback -d "$1" --raw --format=s16le --rate=44100 --channels=2 "$work/loud.raw" & }

# The source Kyvel's stream records from, by name; "" while it has none.
captured() {
    local idx
    idx=$(pactl list source-outputs 2>/dev/null | awk '
        /^Source Output #/ { src = "" }
        /^[ \t]*Source: / { src = $2 }
        /application.name = "Kyvel"/ { print src; exit }')
    [ -n "$idx" ] && pactl list short sources | awk -v i="$idx" '$1 == i { print $2 }'
}
wait_captured() {  # NAME SECONDS: true once Kyvel records from NAME
    local want=$1 tries=$(($2 * 20)) got=""
    for _ in $(seq "$tries"); do
        got=$(captured)
        [ "$got" = "$want" ] && return 0
        kill -0 "$kyvel_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "captured '${got}' instead of '$want'" >&2
    return 1
}

geometry=""
start_kyvel() {  # NAME [SETTINGS-LINES]: a window run with its own configuration folder
    local name=$1 lines=${2:-}
    local cfg="$work/$name/config"
    mkdir -p "$cfg"
    if [ -n "$lines" ]; then
        mkdir -p "$cfg/kyvel"
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n%b' "$lines" >"$cfg/kyvel/settings.reg"
    fi
    XDG_CONFIG_HOME="$cfg" XDG_STATE_HOME="$work/$name/state" \
        "$bin" --window=320x240 --seed=5 </dev/null >"$work/$name.out" 2>&1 &
    kyvel_pid=$!
    local win=""
    WIDTH="" HEIGHT="" X="" Y=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Kyvel( screensaver)?$' 2>/dev/null | tail -1)
        [ -n "$win" ] && eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
        [ -n "$win" ] && [ -n "$WIDTH" ] && break
        win=""
        sleep 0.1
    done
    [ -n "$win" ] || fail "[$name] no window appeared: $(cat "$work/$name.out")"
}
stop_kyvel() {
    kill -TERM "$kyvel_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$kyvel_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$kyvel_pid" 2>/dev/null
    wait "$kyvel_pid" 2>/dev/null
    kyvel_pid=""
}
# Bright bytes of the window summed over four grabs 0.3 s apart.
brightness() {
    local total=0 i
    for i in 1 2 3 4; do
        x11_grab_rgb "$work/g.rgb" "$WIDTH" "$HEIGHT" "$X" "$Y"
        total=$((total + $(tr -d '\000-\100' <"$work/g.rgb" | wc -c)))
        sleep 0.3
    done
    echo "$total"
}

# 1. No settings at all: the default output's monitor, though the microphone is listed first;
# the picture reacts to sound played into that output.
start_kyvel first
wait_captured nullA.monitor 5 || fail "a first run does not capture the default output's monitor"
sleep 1
quiet=$(brightness)
play_into nullA
player=$!
sleep 1
loud=$(brightness)
kill "$player" 2>/dev/null
wait "$player" 2>/dev/null
echo "[$server] bright bytes: silence $quiet, sound in the default output $loud"
[ "$loud" -gt $((quiet + quiet / 5 + 2000)) ] || fail "the picture does not react to the desktop's sound"

# 2. A new default output: capture follows within a second.
pactl set-default-sink nullB
wait_captured nullB.monitor 1 || fail "capture did not follow the new default output"

# 3. The captured source goes away: capture falls back to what remains, and the run goes on.
pactl unload-module "$modB"
wait_captured nullA.monitor 2 || fail "capture did not fall back when its source went away"
sleep 0.5
kill -0 "$kyvel_pid" 2>/dev/null || fail "the run ended when its source went away"
grep -q "went away; capturing" "$work/first.out" || fail "no line says the device went away: $(cat "$work/first.out")"
stop_kyvel

# 4. A stored name with the order changed since it was stored (nullA made again after nullB):
# the named device, not the one now at the stored position.
modB=$(load_sink nullB)
pactl unload-module "$modA"
modA=$(load_sink nullA)
pactl set-default-sink nullB
for _ in $(seq 50); do pactl list short sources | grep -q nullA.monitor && break; sleep 0.1; done
start_kyvel named '"Version"=dword:000001ae\n"iCurSoundDriver"=dword:00000001\n"SoundDeviceName"="nullA.monitor"\n'
wait_captured nullA.monitor 5 || fail "a stored name does not choose its device"
stop_kyvel

# 5. An older file with only the position: the device at that place in the server's list, as
# before (the microphone at 0).
start_kyvel older '"Version"=dword:000001ae\n"iCurSoundDriver"=dword:00000000\n'
wait_captured vmic 5 || fail "an older file's position does not choose as before"
stop_kyvel

# 6. The configuration dialog lists the server's sources monitors first, the default output's
# monitor on top and chosen with no stored choice; OK stores that choice by name, and the
# position of what it captures now (nullB.monitor, second in the server's list) for older readers.
cfg="$work/dialog/config"
mkdir -p "$cfg/kyvel"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"Version"=dword:000001ae\n"bDebugMode"=dword:00000001\n' \
    >"$cfg/kyvel/settings.reg"
NO_AT_BRIDGE=1 XDG_CONFIG_HOME="$cfg" XDG_STATE_HOME="$work/dialog/state" "$bin" /c </dev/null >"$work/dialog.out" 2>&1 &
kyvel_pid=$!
dlg=""
for _ in $(seq 100); do
    dlg=$(xdotool search --onlyvisible --name '^Kyvel 4.30$' 2>/dev/null | tail -1)
    [ -n "$dlg" ] && break
    sleep 0.1
done
[ -n "$dlg" ] || fail "no configuration dialog: $(cat "$work/dialog.out")"
sleep 0.5
if [ -n "${KYVEL_ARTEFACTS:-}" ]; then
    mkdir -p "$KYVEL_ARTEFACTS"
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
    ffmpeg -loglevel error -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 \
        -y "$KYVEL_ARTEFACTS/sound-devices-$server.png" </dev/null
fi
xdotool windowfocus --sync "$dlg" key Return
for _ in $(seq 50); do kill -0 "$kyvel_pid" 2>/dev/null || break; sleep 0.1; done
stop_kyvel
log="$work/dialog/state/kyvel/k_debug.txt"
listed=$(grep -o 'capture device [0-9]*: .*' "$log" | sed 's/ (\([^()]*\))$//')
expected="capture device 0: Monitor of the default output, following it (what the desktop plays)
capture device 1: Monitor of nullB (what the desktop plays)
capture device 2: Monitor of nullA (what the desktop plays)
capture device 3: VirtualMic"
[ "$listed" = "$expected" ] || fail "the dialog's list is not monitors first: $listed"
stored="$cfg/kyvel/settings.reg"
grep -qF '"SoundDeviceName"="@DEFAULT_MONITOR@"' "$stored" || fail "OK did not store the choice by name: $(cat "$stored")"
grep -qF '"iCurSoundDriver"=dword:00000001' "$stored" || fail "OK did not store the position: $(cat "$stored")"

echo "1 passed, 0 failed"
