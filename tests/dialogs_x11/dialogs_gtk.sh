#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# dialogs_gtk.sh -- the real GTK dialogs in a virtual X server, driven with keys: kyvel /c with
# every control (a screenshot is kept), a moved scale stored by OK, Escape storing nothing,
# the first use agreed by mnemonic or by Tab and refused by Return, and a window run without
# settings writing none (its rating keys last for the run), SIGTERM ending the dialog, and OK
# that cannot save saying so and keeping the dialog open.
# Exits 77 (skipped) where the tools are missing.
#   dialogs_gtk.sh KYVEL_BINARY OUTPUT_FOLDER
set -u
bin=$1
out=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool ffmpeg cmp
x11_enter KYVEL_DIALOGS_IN_X "-screen 0 1024x768x24" "$0" "$@"
export NO_AT_BRIDGE=1
mkdir -p "$out"
work=$(mktemp -d /tmp/kyvel-dialogs-XXXXXX)
started=()
# Nothing this script started outlives it, whichever case failed.
trap 'kill "${started[@]}" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
}

KEY_LINE='[HKEY_CURRENT_USER\SOFTWARE\rovuruzodiduzivi]'
settings_file() { echo "$work/$case/config/kyvel/settings.reg"; }

# Starts kyvel with the case's own folders (through the command in ${wrap[@]}, if any); its pid
# in $pid.
wrap=()
start() {
    mkdir -p "$work/$case/config" "$work/$case/state"
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" \
        "${wrap[@]}" "$bin" "$@" </dev/null >"$work/$case/out.txt" 2>&1 &
    pid=$!
    started+=("$pid")
}

# Waits for a visible window whose name matches $1 exactly; its id in $win, focused.
wait_window() {
    win=""
    for _ in $(seq 300); do
        win=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$win" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [ -z "$win" ]; then
        fail "no window \"$1\" appeared: $(cat "$work/$case/out.txt")"
        return 1
    fi
    sleep 0.5  # mapped, laid out and drawn
    xdotool windowfocus --sync "$win" 2>/dev/null
    return 0
}

# Waits for kyvel to end; its exit code in $rc ("" when it had to be stopped).
wait_exit() {
    rc=""
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            rc=$?
            return 0
        fi
        sleep 0.1
    done
    fail "still running 20 s later"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
}

screenshot() {
    ffmpeg -loglevel error -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 -y "$1" \
        </dev/null || fail "no screenshot"
}

# 1. kyvel /c shows the dialog; Tab twice reaches the vertical-size scale, ten Left presses
#    take it from 100 to 90, and Return (the default button OK) stores it.
case=config-ok
mkdir -p "$work/$case/config/kyvel"
printf 'REGEDIT4\n\n%s\n"Version"=dword:000001ae\n"Screen_Vsize_Percent"=dword:00000064\n' \
    "$KEY_LINE" >"$(settings_file)"
start /c
if wait_window "Kyvel 4.30"; then
    screenshot "$out/config-dialog.png"
    xdotool key --delay 60 Tab Tab Left Left Left Left Left Left Left Left Left Left Return
    wait_exit
    [ "$rc" = 1 ] || fail "exit code $rc after OK (expected 1)"
    grep -q '"Screen_Vsize_Percent"=dword:0000005a' "$(settings_file)" ||
        fail "the moved scale is not stored: $(cat "$(settings_file)")"
    grep -q '"Version"=dword:000001ae' "$(settings_file)" || fail "no Version 430"
    grep -q '"mode 1freq"' "$(settings_file)" && fail "OK wrote ratings"
fi

# 2. Escape after moving a scale leaves the file as it was, byte for byte.
case=config-escape
mkdir -p "$work/$case/config/kyvel"
printf 'REGEDIT4\n\n%s\n"Version"=dword:000001ae\n"gamma"=dword:00000020\n; a comment kept\n' \
    "$KEY_LINE" >"$(settings_file)"
cp "$(settings_file)" "$work/$case/before.reg"
start /c
if wait_window "Kyvel 4.30"; then
    xdotool key --delay 60 Tab Tab Left Left Escape
    wait_exit
    [ "$rc" = 1 ] || fail "exit code $rc after Escape (expected 1)"
    cmp -s "$work/$case/before.reg" "$(settings_file)" || fail "the settings file changed"
fi

# 3. The first /s asks first; Alt+I (I AGREE's mnemonic) leads to the configuration dialog,
#    whose OK writes the settings; the next /s runs the screen saver.
case=first-use-agree
start /s
if wait_window "Kyvel: First Use"; then
    screenshot "$out/first-use-dialog.png"
    xdotool key alt+i
    if wait_window "Kyvel 4.30"; then
        xdotool key Return
        wait_exit
        [ "$rc" = 1 ] || fail "exit code $rc after the first configuration (expected 1)"
        grep -q '"Version"=dword:000001ae' "$(settings_file)" 2>/dev/null ||
            fail "no settings written by OK"
        start /s
        if wait_window "Kyvel screensaver"; then
            xdotool key Escape
            wait_exit
            [ "$rc" = 0 ] || fail "the screen saver ended with $rc: $(cat "$work/$case/out.txt")"
        fi
    else
        kill "$pid" 2>/dev/null
    fi
fi

# 4. Tab from the licence text reaches I AGREE and Return presses it; Cancel in the
#    configuration dialog that follows writes nothing.
case=first-use-tab
start /s
if wait_window "Kyvel: First Use"; then
    xdotool key --delay 60 Tab Return
    if wait_window "Kyvel 4.30"; then
        xdotool key Escape
        wait_exit
        [ "$rc" = 1 ] || fail "exit code $rc (expected 1)"
        [ -e "$(settings_file)" ] && fail "Cancel wrote the settings"
    else
        kill "$pid" 2>/dev/null
    fi
fi

# 5. Return in the first-use dialog is its default button, Cancel: exit code 1, no file.
case=first-use-cancel
start /s
if wait_window "Kyvel: First Use"; then
    xdotool key Return
    wait_exit
    [ "$rc" = 1 ] || fail "exit code $rc after Cancel (expected 1)"
    [ -e "$(settings_file)" ] && fail "a refused first use wrote the settings"
    xdotool search --onlyvisible --name "^Kyvel 4.30\$" >/dev/null 2>&1 &&
        fail "the configuration dialog opened after Cancel"
fi

# 6. A window run without settings writes nothing: its rating keys (01 picks mode 1, > raises
#    its rating) change the ratings for the run only, so the next /s still asks for the licence.
case=window-ratings
start --window=320x240
if wait_window "Kyvel"; then
    # The rating keys and then Esc in one go: once Esc has ended the run, the keys before it
    # reached the window too. On a busy machine the first keys may come before the window
    # takes them: focus it and type again until the run ends.
    for _ in 1 2 3 4; do
        sleep 1
        xdotool windowfocus --sync "$win" 2>/dev/null
        xdotool type --delay 100 "01>"
        xdotool key Escape
        for _ in $(seq 30); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null || break
    done
    wait_exit
    [ -e "$(settings_file)" ] && fail "a window run without settings wrote them"
    start /s
    if wait_window "Kyvel: First Use"; then
        xdotool key Return
        wait_exit
        [ "$rc" = 1 ] || fail "exit code $rc after Cancel (expected 1)"
    fi
fi

# 7. SIGTERM (kill, or Ctrl-C's SIGINT) ends the dialog's process at once and stores nothing,
#    also once the sound devices were listed (SDL's audio, started for the list, would otherwise
#    turn the signal into a quit event that nothing reads).
case=config-sigterm
mkdir -p "$work/$case/config/kyvel"
printf 'REGEDIT4\n\n%s\n"Version"=dword:000001ae\n' "$KEY_LINE" >"$(settings_file)"
cp "$(settings_file)" "$work/$case/before.reg"
SDL_AUDIODRIVER=dummy start /c
if wait_window "Kyvel 4.30"; then
    kill -TERM "$pid"
    wait_exit
    [ "$rc" = 143 ] || fail "exit code $rc after SIGTERM (expected 143, the signal's)"
    cmp -s "$work/$case/before.reg" "$(settings_file)" || fail "the settings file changed"
fi

# 8. OK whose save fails (the settings folder is read-only) says why in a message box and keeps
#    the dialog open: the box's OK returns to it, Escape then closes it, the file as it was.
case=config-save-fails
folder="$work/$case/config/kyvel"
mkdir -p "$folder"
printf 'REGEDIT4\n\n%s\n"Version"=dword:000001ae\n' "$KEY_LINE" >"$(settings_file)"
cp "$(settings_file)" "$work/$case/before.reg"
if [ "$(id -u)" = 0 ]; then
    # Root writes anywhere: the folder is mounted read-only in a mount table of the run's own.
    wrap=(unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"'
          sh "$folder")
else
    chmod 555 "$folder"
fi
start /c
wrap=()
if wait_window "Kyvel 4.30"; then
    xdotool key --delay 60 Tab Tab Left Left Return
    if wait_window "ERROR"; then
        screenshot "$out/config-save-failed.png"
        xdotool key Return
        if wait_window "Kyvel 4.30"; then
            xdotool key Escape
            wait_exit
            [ "$rc" = 1 ] || fail "exit code $rc after Escape (expected 1)"
        fi
    fi
    grep -q "could not be saved" "$work/$case/out.txt" || fail "no reason given: $(cat "$work/$case/out.txt")"
    cmp -s "$work/$case/before.reg" "$(settings_file)" || fail "the settings file changed"
fi
chmod 755 "$folder"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed; screenshots in $out"
