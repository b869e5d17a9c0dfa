#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lock_x11.sh -- the locked full-screen run against other X clients, in a virtual 1280 x 720 X
# server: without a window manager, windows mapped above it (managed and override-redirect), its
# window unmapped, shrunk, moved and destroyed; under openbox, Alt+Tab and a new window taking
# the focus; a second locked run on the same display; typing at the prompt faster than frames
# come; keys retyped during the real pam_unix's failure delay (a test user of its own); the screen
# growing under the lock (Xephyr, resized with xrandr); and SIGTERM in every state, host windows
# included. After each attack a screenshot holds no pixel of the desktop (the root window's
# colour) or of the attacker's window, and another program's grabs are refused. Screenshots go to
# $KYVEL_ARTEFACTS (default: a temporary folder). Exits 77 (skipped) where the tools are missing.
#   lock_x11.sh KYVEL_BINARY X11_TEST_TOOL
set -u
bin=$1
tool=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool xsetroot ffmpeg openbox Xephyr xrandr
[ -x "$tool" ] || { echo "skipped: the X11 test tool was not built"; exit 77; }
x11_enter KYVEL_LOCK_IN_X "-screen 0 1280x720x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-lock-XXXXXX)
chmod 755 "$work"
art=${KYVEL_ARTEFACTS:-$work/artefacts}
mkdir -p "$art"
pids=()
user=""
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    [ -n "$user" ] && userdel -r "$user" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
    local log="$work/$case/state/kyvel/k_debug.txt"
    [ -f "$log" ] && tail -5 "$log"
}
export SW=1280 SH=720  # the screen's size (the Xephyr case changes it)
kTolerated=2           # pixels of the desktop's colours that the picture may have by chance

settings() {  # extra REGEDIT4 lines: debug log on, no sound, no CD, the lock on (LOCK=0: off)
    mkdir -p "$work/$case/config/kyvel" "$work/$case/pam"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
        printf '"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n'
        printf '"g_bDisableCdControls"=dword:00000001\n"bPasswordLock"=dword:%08d\n' "${LOCK:-1}"
        printf '"bSuppressHelpMsg"=dword:00000001\n"Version"=dword:000001ae\n'
        for line in "$@"; do printf '%s\n' "$line"; done
    } >"$work/$case/config/kyvel/settings.reg"
    # The check accepts "let me in"; CHECK_DELAY seconds make a slow check.
    printf '#!/bin/sh\npw=$(head -c 512 | tr -d "\\000")\nsleep %s\n[ "$pw" = "let me in" ]\n' \
        "${CHECK_DELAY:-0}" >"$work/$case/check.sh"
    chmod 755 "$work/$case/check.sh"
    echo "auth required pam_exec.so expose_authtok quiet $work/$case/check.sh" >"$work/$case/pam/kyvel"
}

start() {  # ARGS...: kyvel for the case in the background; sets pid
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" \
        KYVEL_PAM_CONFDIR="$work/$case/pam" "$bin" "$@" </dev/null >"$work/$case/out.txt" 2>&1 3>&- &
    pid=$!
    pids+=("$pid")
}

find_window() {  # sets win once our window is mapped (a new one after it was made again)
    win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Kyvel( screensaver)?$' 2>/dev/null | tail -1)
        [ -n "$win" ] && return 0
        sleep 0.1
    done
    return 1
}

log_has() { grep -q "$1" "$work/$case/state/kyvel/k_debug.txt" 2>/dev/null; }

# Waits until the run has drawn 60 frames (past the grace period in which a close asks for no
# password), at most a minute: the log notes the frame of every event, and mouse moves make some.
wait_drawing() {
    local last
    for i in $(seq 300); do
        xdotool mousemove $((100 + i % 50)) 100
        sleep 0.2
        last=$(grep -o '^frame [0-9]*' "$work/$case/state/kyvel/k_debug.txt" 2>/dev/null | tail -1 | cut -d' ' -f2)
        [ "${last:-0}" -ge 60 ] && return 0
    done
    return 1
}

# The number of desktop pixels in a screenshot: the root window's colour (13 57 9b) and the
# attackers' (24 68 ac). NAME keeps the screenshot among the artefacts. The picture's own palette
# can hit one of the two colours in a pixel or two by chance (seen once in 900 screenshots):
# covers() lets up to kTolerated of them pass; any desktop left showing is far more.
desktop_pixels() {
    x11_grab_rgb "$work/shot.rgb" "$SW" "$SH"
    ffmpeg -loglevel error -f rawvideo -pix_fmt rgb24 -video_size "${SW}x$SH" -i "$work/shot.rgb" \
        -y "$art/$case-$1.png" </dev/null
    od -An -v -tx1 -w3 <"$work/shot.rgb" | grep -c -E ' (13 57 9b|24 68 ac)$'
}

# Within 3 s no desktop pixel shows, in two screenshots half a second apart.
covers() {  # NAME
    local n=-1 clean=0
    for _ in $(seq 7); do
        sleep 0.5
        n=$(desktop_pixels "$1")
        if [ "$n" -le "$kTolerated" ]; then
            clean=$((clean + 1))
            [ "$clean" = 2 ] && return 0
        else
            clean=0
        fi
    done
    fail "$1: $n desktop pixels visible"
}

# After an attack: within 3 s no desktop pixel shows and another program's grabs fail.
holds() {  # NAME
    covers "$1"
    local got
    got=$("$tool" grab)
    [ "$got" = "AlreadyGrabbed AlreadyGrabbed" ] || fail "$1: another program's grabs: $got"
}

# True once the process has ended within $2 tenths of a second; sets rc.
ended_within() {
    rc=""
    for _ in $(seq "$2"); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            rc=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Esc, the password and Enter end the run with exit code 0.
unlock() {
    xdotool key Escape
    sleep 0.7
    xdotool type --delay 30 "${1:-let me in}"
    xdotool key Return
    if ! ended_within "$pid" 100; then
        fail "the right password did not end the run"
    else
        [ "$rc" -eq 0 ] || fail "exit code $rc after the right password"
    fi
}

attacker() {  # SIZE KIND: a window of the test tool, kept while fd 3 is open; sets attack
    rm -f "$work/att" "$work/att.id"
    mkfifo "$work/att"
    "$tool" attack "$1" "$2" <"$work/att" >"$work/att.id" &
    pids+=("$!")
    exec 3>"$work/att"
    for _ in $(seq 50); do [ -s "$work/att.id" ] && break; sleep 0.1; done
    attack=$(cat "$work/att.id")
}

xsetroot -solid '#13579b'
case=detect
[ "$(desktop_pixels desktop)" -gt 900000 ] || fail "the desktop's colour is not seen in a screenshot"

# Without a window manager: every attack that works on an ordinary window fails on the lock.
case=nowm
t0=$SECONDS
before=$failures
settings
start /s
if ! find_window || ! wait_drawing; then
    fail "no locked picture: $(cat "$work/$case/out.txt")"
else
    holds start
    for kind in normal override; do
        attacker 900x600 "$kind"
        holds "mapped-$kind"
        xdotool windowraise "$attack"
        holds "raised-$kind"
        exec 3>&-
    done
    "$tool" unmap "$win"
    holds unmapped
    xdotool windowsize "$win" 1 1
    holds resized
    xdotool windowmove "$win" 400 300
    holds moved
    "$tool" destroy "$win"
    holds destroyed
    kill -0 "$pid" 2>/dev/null || fail "the run ended when its window was destroyed (rc $(wait "$pid"; echo $?))"
    find_window || fail "no window after the old one was destroyed"
    # 1,200 characters typed at once: the prompt takes them in a few pictures, not one each.
    xdotool key Escape
    sleep 0.7
    xdotool type --delay 1 "$(head -c 1200 /dev/zero | tr '\0' 'x')"
    xdotool key Return
    for _ in $(seq 100); do log_has 'NOT ok to close' && break; sleep 0.1; done
    pictures=$(grep -o 'dialog finished... ([0-9]*' "$work/$case/state/kyvel/k_debug.txt" | tail -1 | grep -o '[0-9]*$')
    [ "${pictures:-9999}" -lt 300 ] || fail "1,200 characters took ${pictures:-?} prompt pictures"
    holds after-prompt
    unlock
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# A second locked run on the same display refuses with one line and leaves the first locked.
case=second
t0=$SECONDS
before=$failures
settings
start /s
first=$pid
if ! find_window || ! wait_drawing; then
    fail "no locked picture: $(cat "$work/$case/out.txt")"
else
    mkdir -p "$work/second"
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/second" KYVEL_PAM_CONFDIR="$work/$case/pam" \
        timeout 20 "$bin" /s </dev/null >"$work/second/out.txt" 2>&1
    rc2=$?
    [ "$rc2" -ne 0 ] && [ "$rc2" -ne 124 ] || fail "the second run's exit code is $rc2"
    [ "$(wc -l <"$work/second/out.txt")" = 1 ] && grep -q 'already locks' "$work/second/out.txt" ||
        fail "the second run did not say in one line why it ended: $(cat "$work/second/out.txt")"
    pid=$first
    holds after-second
    unlock
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# SIGTERM ends the run within 200 ms whatever it is doing.
case=sigterm
t0=$SECONDS
before=$failures
gone_within_200ms() {  # PID: true when the process is gone (or a zombie) 200 ms after SIGTERM
    local t=$(($(date +%s%N) / 1000000))
    kill -TERM "$1"
    while [ $(($(date +%s%N) / 1000000 - t)) -lt 200 ]; do
        local st
        st=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
        [ -z "$st" ] || [ "$st" = Z ] && return 0
        sleep 0.01
    done
    return 1
}
for state in frames prompt checking host; do
    CHECK_DELAY=$([ "$state" = checking ] && echo 5 || echo 0) settings
    if [ "$state" = host ]; then
        attacker 32767x32767 override
        start --window-id="$attack"
        sleep 3
    else
        start /s
        find_window && wait_drawing || fail "$state: no locked picture"
        if [ "$state" != frames ]; then
            xdotool key Escape
            sleep 0.7
        fi
        if [ "$state" = checking ]; then
            xdotool type "wrong"
            xdotool key Return
            sleep 1
        fi
    fi
    if ! gone_within_200ms "$pid"; then
        fail "$state: still running 200 ms after SIGTERM"
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    exec 3>&- 2>/dev/null
done
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# Hack mode: a host's window destroyed just after the start, and one far larger than the
# machine could draw, never bring up a message box; the large one is drawn at a capped size.
case=host
t0=$SECONDS
before=$failures
settings
for try in 1 2 3 4 5; do
    attacker 400x300 normal
    start --window-id="$attack"
    sleep 0.0$((RANDOM % 2 + 1))
    exec 3>&-
    ended_within "$pid" 50 || fail "try $try: still running 5 s after its host's window was destroyed"
    xdotool search --name 'ERROR' >/dev/null 2>&1 && fail "try $try: a message box came up"
    kill "$pid" 2>/dev/null
done
# --root into the window xscreensaver names, as xscreensaver starts a hack.
attacker 32767x32767 override
XSCREENSAVER_WINDOW=$attack start --root
sleep 4
grep -q 'drawn at .* and scaled up' "$work/$case/out.txt" || fail "the cap is not said: $(cat "$work/$case/out.txt")"
hwm=$(awk '/VmHWM/{print $2}' "/proc/$pid/status" 2>/dev/null)
[ "${hwm:-0}" -gt 0 ] && [ "$hwm" -lt 1500000 ] || fail "peak memory ${hwm:-?} kB for a 32767 x 32767 window"
xdotool search --name 'ERROR' >/dev/null 2>&1 && fail "a message box came up"
# The visible part of the huge window shows the picture: none of the window's own colour is left.
n=$(desktop_pixels huge)
[ "$n" -le "$kTolerated" ] || fail "$n pixels of the huge window are not drawn"
kill -TERM "$pid"
ended_within "$pid" 10 || fail "still running 1 s after SIGTERM"
exec 3>&-
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# Under openbox: Alt+Tab and a new window that the window manager gives the focus.
case=openbox
t0=$SECONDS
before=$failures
openbox >/dev/null 2>&1 &
wm=$!
pids+=("$wm")
sleep 1
settings
start /s
if ! find_window || ! wait_drawing; then
    fail "no locked picture: $(cat "$work/$case/out.txt")"
else
    holds start
    for _ in 1 2 3; do xdotool key alt+Tab; sleep 0.2; done
    holds alt-tab
    attacker 900x600 normal
    xdotool windowactivate "$attack" 2>/dev/null
    holds mapped
    xdotool key alt+Tab
    holds mapped-alt-tab
    exec 3>&-
    unlock
fi
kill "$wm"
wait "$wm" 2>/dev/null
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# The real pam_unix with a user of the test's own: a wrong password, then the password typed
# again during PAM's failure delay (and a preset save), is dropped whole, and a window mapped
# during that delay stays under the lock; the run then still
# asks, records no key, and ends on the password typed after it. A locked run is not dumpable.
case=pam-unix
t0=$SECONDS
before=$failures
if [ "$(id -u)" != 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null ||
    [ ! -e /lib/x86_64-linux-gnu/security/pam_unix.so ] && [ ! -e /usr/lib/x86_64-linux-gnu/security/pam_unix.so ]; then
    echo "skipped [$case]: needs root, useradd, setpriv and pam_unix"
else
    user=kyl$$$RANDOM
    useradd -M -d "$work/$case" -s /usr/sbin/nologin "$user"
    echo "$user:Corr3ct horse" | chpasswd
    settings
    echo "auth required pam_unix.so" >"$work/$case/pam/kyvel"
    chown -R "$user" "$work/$case"
    xhost "+si:localuser:$user" >/dev/null
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" HOME="$work/$case" \
        KYVEL_PAM_CONFDIR="$work/$case/pam" setpriv --reuid="$user" --regid="$user" --init-groups \
        "$bin" /s </dev/null >"$work/$case/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
    if ! find_window || ! wait_drawing; then
        fail "no locked picture: $(cat "$work/$case/out.txt")"
    else
        [ "$(stat -c %U "/proc/$pid/status")" = root ] || fail "the locked run is dumpable"
        xdotool key Escape
        sleep 0.7
        xdotool type --delay 20 "wrong"
        xdotool key Return
        # A window mapped while PAM still checks (its failure delay) is put under the lock then,
        # not once the check has ended.
        sleep 0.2
        attacker 900x600 normal
        xdotool key Escape
        xdotool type --delay 20 "Corr3ct horse"
        xdotool key Return
        xdotool type --delay 20 "]01"
        n=$(desktop_pixels during-check)
        [ "$n" -le "$kTolerated" ] || fail "during the check: $n desktop pixels visible"
        exec 3>&-
        sleep 5
        kill -0 "$pid" 2>/dev/null || fail "the password typed during the failure delay was taken"
        log="$work/$case/state/kyvel/k_debug.txt"
        grep -q 'wParam=0x\(43\|6f\|5d\|30\)$' "$log" && fail "typed keys reached the log"
        grep -q 'Corr3ct' "$log" && fail "the password reached the log"
        [ -e "$work/$case/config/kyvel/kyvel.ini" ] && grep -q 'PRESET 1\]' "$work/$case/config/kyvel/kyvel.ini" &&
            fail "a preset was saved at the locked screen"
        holds after-retype
        unlock "Corr3ct horse"
    fi
    xhost "-si:localuser:$user" >/dev/null
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# The screen grows under the lock (Xephyr in this server, resized with xrandr): the window
# follows and no part of the new area shows the desktop.
case=grow
t0=$SECONDS
before=$failures
outer=$DISPLAY
Xephyr -resizeable -screen 1024x768 -noreset -displayfd 5 5>"$work/xephyr.fd" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 50); do [ -s "$work/xephyr.fd" ] && break; sleep 0.1; done
if [ ! -s "$work/xephyr.fd" ]; then
    fail "Xephyr did not start"
else
    export DISPLAY=:$(tr -d '\n' <"$work/xephyr.fd") SW=1024 SH=768
    xsetroot -solid '#13579b'
    settings
    start /s
    if ! find_window || ! wait_drawing; then
        fail "no locked picture: $(cat "$work/$case/out.txt")"
    else
        holds 1024x768
        xrandr --newmode 1600x1000 100 1600 1601 1602 1603 1000 1001 1002 1003 >/dev/null 2>&1
        xrandr --addmode default 1600x1000 >/dev/null 2>&1
        xrandr --output default --mode 1600x1000 2>/dev/null
        SW=1600 SH=1000
        holds 1600x1000
        unlock
    fi
    # Without the lock, a screen-saver run follows the screen's size too.
    xrandr --output default --mode 1024x768 2>/dev/null
    SW=1024 SH=768
    LOCK=0 settings
    start /s
    if ! find_window || ! wait_drawing; then
        fail "unlocked: no picture: $(cat "$work/$case/out.txt")"
    else
        covers unlocked-1024x768
        xrandr --output default --mode 1600x1000 2>/dev/null
        SW=1600 SH=1000
        covers unlocked-1600x1000
        xdotool key Escape
        ended_within "$pid" 100 || fail "Esc did not end the unlocked run"
    fi
    export DISPLAY=$outer SW=1280 SH=720
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed (screenshots in $art)"
    exit 1
fi
echo "all passed"
