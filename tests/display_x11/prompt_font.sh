#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# prompt_font.sh -- the lock's password prompt draws its text in whatever font fontconfig has:
# with the DejaVu Sans family hidden (a private FONTCONFIG_FILE holding DejaVu Sans Mono only)
# the prompt's lines show, after one line on standard error; with no font at all the box still
# shows and one line says why it is empty. Screenshots go to KYVEL_ARTEFACTS. Exits 77 (skipped)
# where the tools or the fonts are missing.
#   prompt_font.sh KYVEL_BINARY
set -u
bin=$1
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg fc-match od
mono=$(fc-match -f '%{file}' 'DejaVu Sans Mono')
case $mono in *DejaVuSansMono*) ;; *) echo "skipped: DejaVu Sans Mono is not installed"; exit 77 ;; esac
x11_enter KYVEL_PROMPT_FONT_IN_X "-screen 0 640x480x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-prompt-font-XXXXXX)
art=${KYVEL_ARTEFACTS:-$work}
mkdir -p "$art"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
}
text_pixels() { od -An -v -tx1 -w3 <"$1" | grep -c ' ff f0 7d$'; }

# A locked full-screen run with the fonts of FONT_FILE only ("" for none); the prompt's pixels
# in the overlay colour after Esc, in PROMPT_PIXELS.
run_case() {  # NAME FONT_FILE
    case=$1
    local home="$work/$case" win=""
    mkdir -p "$home/config/kyvel" "$home/fonts" "$home/pam"
    [ -n "$2" ] && cp "$2" "$home/fonts/"
    printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n' \
        "$home/fonts" "$home/cache" >"$home/fonts.conf"
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"Version"=dword:000001ae\n"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n"bPasswordLock"=dword:00000001\n"bSuppressAllMsg"=dword:00000001\n' \
        >"$home/config/kyvel/settings.reg"
    # A service that asks for the password (and refuses every answer), so the prompt stays up.
    echo "auth required pam_exec.so expose_authtok quiet /bin/false" >"$home/pam/kyvel"
    XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home" \
        FONTCONFIG_FILE="$home/fonts.conf" KYVEL_PAM_CONFDIR="$home/pam" KYVEL_MEDIA=none \
        "$bin" --seed=1 </dev/null >"$home/out.txt" 2>&1 &
    pid=$!
    PROMPT_PIXELS=0
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Kyvel screensaver$' 2>/dev/null | tail -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    if [ -z "$win" ]; then
        fail "no window appeared: $(cat "$home/out.txt")"
        return
    fi
    # Past the first 50 frames, when Esc asks for the password.
    local log="$home/state/kyvel/k_debug.txt" last=0
    for i in $(seq 200); do
        xdotool mousemove $((100 + i % 50)) 100
        sleep 0.2
        last=$(grep -o '^frame [0-9]*' "$log" 2>/dev/null | tail -1 | cut -d' ' -f2)
        [ "${last:-0}" -ge 60 ] && break
    done
    xdotool key Escape
    sleep 1
    x11_grab_rgb "$home/prompt.rgb" 640 480
    ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size 640x480 -i "$home/prompt.rgb" \
        -y "$art/prompt-font-$case.png" </dev/null || true
    PROMPT_PIXELS=$(text_pixels "$home/prompt.rgb")
    kill "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

run_case another-family "$mono"
with_font=$PROMPT_PIXELS
grep -q 'kyvel: the font DejaVu Sans is not installed; the text is drawn in DejaVu Sans Mono' "$work/$case/out.txt" ||
    fail "no line about the font: $(cat "$work/$case/out.txt")"
run_case no-font ""
frame_only=$PROMPT_PIXELS
grep -q 'kyvel: no font found' "$work/$case/out.txt" || fail "no line about the missing font: $(cat "$work/$case/out.txt")"
[ "$frame_only" -gt 100 ] || fail "no prompt box without a font ($frame_only pixels)"
case=compare
# The box's frame is drawn in the text's colour too: the text adds to it.
[ "$with_font" -gt $((frame_only + 300)) ] ||
    fail "the prompt's text did not show in the other family ($with_font pixels, the bare box $frame_only)"

[ "$failures" -eq 0 ] && echo "ok: the prompt's text shows in another family ($with_font pixels, the bare box $frame_only)"
exit $((failures > 0))
