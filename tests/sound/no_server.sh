#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# no_server.sh -- the screen-saver runs (/s full screen, --root) with no sound server at all:
# the picture runs, one line says what to do about the sound, no box waits for a click, and
# SIGTERM ends the run at once. Prints how long the end took. Exits 77 where tools are missing.
#   no_server.sh KYVEL_BINARY /s|--root
set -u
bin=$1 mode=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run ffmpeg
x11_enter KYVEL_NO_SERVER_IN_X "-screen 0 320x240x24" "$0" "$@"
work=$(mktemp -d /tmp/kyvel-no-server-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config/kyvel"
chmod 700 "$work/run"
# No server: an empty runtime folder, no server address, and libpulse may start none.
printf 'autospawn = no\n' >"$work/client.conf"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"Version"=dword:000001ae\n"g_bDisableCdControls"=dword:00000001\n' \
    >"$work/config/kyvel/settings.reg"
env -u PULSE_SERVER -u SDL_AUDIODRIVER -u KYVEL_AUDIO_DRIVER -u PIPEWIRE_REMOTE \
    XDG_RUNTIME_DIR="$work/run" PULSE_CLIENTCONFIG="$work/client.conf" HOME="$work" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    "$bin" "$mode" </dev/null >"$work/out.txt" 2>&1 &
pid=$!
# The picture runs: within ten seconds (a loaded machine starts slowly), two grabs half a second
# apart differ and the later one is not black.
running=0
for _ in $(seq 20); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { echo "FAIL [$mode]: the run ended by itself: $(cat "$work/out.txt")"; exit 1; }
    x11_grab_rgb "$work/a.rgb" 320 240
    sleep 0.5
    x11_grab_rgb "$work/b.rgb" 320 240
    lit=$(tr -d '\000' <"$work/b.rgb" | wc -c)
    if [ "$lit" -ge 1000 ] && ! cmp -s "$work/a.rgb" "$work/b.rgb"; then
        running=1
        break
    fi
done
[ "$running" = 1 ] || { echo "FAIL [$mode]: no running picture ($lit lit bytes)"; exit 1; }
start=$(date +%s%N)
kill -TERM "$pid"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
end=$(date +%s%N)
ms=$(((end - start) / 1000000))
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "[$mode] SIGTERM to exit: $ms ms"
[ "$alive" = 0 ] && [ "$ms" -lt 1000 ] || { echo "FAIL [$mode]: SIGTERM did not end the run within a second"; exit 1; }
want="kyvel: no sound input: open the settings with kyvel /c, or check that the sound server runs"
if [ "$(grep -c . "$work/out.txt")" != 1 ] || ! grep -qF "$want" "$work/out.txt"; then
    echo "FAIL [$mode]: expected the one line '$want', got:"
    cat "$work/out.txt"
    exit 1
fi
echo "1 passed, 0 failed"
