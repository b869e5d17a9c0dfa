#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# first_run_warning.sh -- the first kyvel --window without settings (the menu's way in) shows the
# photosensitivity warning in the picture and remembers it; the second run shows it no more.
# Screenshots go to KYVEL_ARTEFACTS. Exits 77 (skipped) where the tools are missing.
#   first_run_warning.sh KYVEL_BINARY
set -u
bin=$1
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg od
x11_enter KYVEL_WARNING_IN_X "-screen 0 800x600x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-warning-XXXXXX)
trap 'rm -rf "$work"' EXIT
art=${KYVEL_ARTEFACTS:-$work}
mkdir -p "$art"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Pixels of a grab in the overlay text colour (255, 240, 125).
text_pixels() { od -An -v -tx1 -w3 <"$1" | grep -c ' ff f0 7d$'; }

# One run without settings (the same empty home each time): the text pixels of the window a
# moment after it shows, in TEXT_PIXELS; the run ended with Esc.
run_once() {  # NAME
    local name=$1 win="" last=""
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work" \
        SDL_AUDIODRIVER=dummy KYVEL_MEDIA=none \
        "$bin" --window=640x480 --bits=32 </dev/null >"$work/$name.out" 2>&1 &
    local pid=$!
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
    TEXT_PIXELS=0
    if [ -z "$win" ]; then
        fail "[$name] no window appeared: $(cat "$work/$name.out")"
    else
        sleep 1
        x11_grab_rgb "$work/$name.rgb" "$WIDTH" "$HEIGHT" "$X" "$Y"
        TEXT_PIXELS=$(text_pixels "$work/$name.rgb")
        ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size "${WIDTH}x$HEIGHT" \
            -i "$work/$name.rgb" -y "$art/first-run-warning-$name.png" </dev/null || true
        xdotool windowfocus --sync "$win" key Escape
    fi
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

run_once first
first=$TEXT_PIXELS
[ "$first" -gt 1500 ] || fail "the first run showed no warning ($first text pixels)"
[ -f "$work/state/kyvel/warning-shown" ] || fail "the first run did not remember the warning"
[ -e "$work/config/kyvel/settings.reg" ] && fail "a window run wrote settings"
run_once second
[ "$TEXT_PIXELS" -lt 300 ] || fail "the second run showed the warning again ($TEXT_PIXELS text pixels)"

[ "$failures" -eq 0 ] && echo "ok: the warning shows once ($first text pixels, then $TEXT_PIXELS)"
exit $((failures > 0))
