#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# saver_x11.sh -- the screen-saver behaviour in a virtual 1920 x 1080 X server without a window
# manager: a full-screen run fills the screen, a window manager's close request
# (WM_DELETE_WINDOW) leaves it running and Esc then ends it; the password lock's prompt over
# the full-screen picture refuses a wrong password and ends the run on the right one (PAM
# through the test's own service, a pam_exec check), and while the lock is armed no other
# program can grab the keyboard or the pointer (and when another program held the keyboard as the
# run started, the run takes it once it is free); --window-id draws into a window the test made,
# follows its size and ends at once on SIGTERM. Only the locked full-screen run holds the
# keyboard and the pointer: neither the run without the lock, nor a desktop window or a host's
# window with it. A screen-saver run (/s) lets the desktop's own screen saver start; a visualiser's
# window holds it off. Screenshots go to $KYVEL_ARTEFACTS (default: a temporary folder). Exits 77
# (skipped) where the tools are missing.
#   saver_x11.sh KYVEL_BINARY X11_TEST_TOOL
set -u
bin=$1
tool=$2
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xdotool xwininfo ffmpeg
[ -x "$tool" ] || { echo "skipped: the X11 test tool was not built"; exit 77; }
x11_enter KYVEL_SAVER_IN_X "-screen 0 1920x1080x24" "$0" "$@"

work=$(mktemp -d /tmp/kyvel-saver-XXXXXX)
art=${KYVEL_ARTEFACTS:-$work/artefacts}
mkdir -p "$art"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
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

# Settings of a case: debug log on, no sound, no CD; extra REGEDIT4 lines as arguments.
settings() {
    mkdir -p "$work/$case/config/kyvel"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
        printf '"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n'
        printf '"g_bDisableCdControls"=dword:00000001\n'
        for line in "$@"; do printf '%s\n' "$line"; done
    } >"$work/$case/config/kyvel/settings.reg"
}

start() {  # ARGS...: starts kyvel for the case in the background; sets pid
    XDG_CONFIG_HOME="$work/$case/config" XDG_STATE_HOME="$work/$case/state" \
        "$bin" "$@" </dev/null >"$work/$case/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
}

# The id of our window once it is mapped.
find_window() {
    win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Kyvel( screensaver)?$' 2>/dev/null | tail -1)
        [ -n "$win" ] && return 0
        sleep 0.1
    done
    return 1
}

grab() { x11_grab_rgb "$@"; }  # FILE W H [X Y]
shot() {  # NAME: a PNG of the whole screen among the artefacts
    ffmpeg -loglevel error -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
        -y "$art/$1.png" </dev/null
}
# expect_grabs free|held MESSAGE: another program tries to grab the keyboard and the pointer
# now; "free": it gets both (and lets them go), "held": both are refused, as a window manager's
# shortcut would be. Fails the case with MESSAGE otherwise.
expect_grabs() {
    local want got
    [ "$1" = free ] && want="GrabSuccess GrabSuccess" || want="AlreadyGrabbed AlreadyGrabbed"
    got=$("$tool" grab)
    [ "$got" = "$want" ] || fail "$2 (another program's grabs: $got)"
}
bright_bytes() { tr -d '\000-\020' <"$1" | wc -c; }
# Pixels of a grab in a colour given as three hex bytes ("ff f0 7d").
colour_pixels() { od -An -v -tx1 -w3 <"$1" | grep -c " $2\$"; }

# True once the process has ended (within $2 tenths of a second); sets rc.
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

# Waits until the run has made at least N frames (the log notes the frame of every event; mouse
# moves make events), at most a minute.
wait_frames() {
    local log="$work/$case/state/kyvel/k_debug.txt" last=0
    for i in $(seq 200); do
        xdotool mousemove --window "$win" $((100 + i % 50)) 100
        sleep 0.3
        last=$(grep -o '^frame [0-9]*' "$log" 2>/dev/null | tail -1 | cut -d' ' -f2)
        [ "${last:-0}" -ge "$1" ] && return 0
    done
    return 1
}

# A picture that shows and moves in the area W x H at X,Y, within a few tries.
moving() {
    for _ in $(seq 8); do
        grab "$work/a.rgb" "$@"
        sleep 0.7
        grab "$work/b.rgb" "$@"
        if [ "$(bright_bytes "$work/b.rgb")" -gt 500 ] && ! cmp -s "$work/a.rgb" "$work/b.rgb"; then
            return 0
        fi
        sleep 0.3
    done
    return 1
}

case=fullscreen
t0=$SECONDS
settings
start --seed=1
if ! find_window; then
    fail "no window appeared: $(cat "$work/$case/out.txt")"
else
    eval "$(xwininfo -id "$win" | awk '/Absolute upper-left X/{print "X="$4} /Absolute upper-left Y/{print "Y="$4}
                                       /Width:/{print "W="$2} /Height:/{print "H="$2}')"
    [ "$X,$Y,$W,$H" = "0,0,1920,1080" ] || fail "the window is ${W}x$H at $X,$Y, not the whole screen"
    moving 1920 1080 || fail "no moving picture"
    expect_grabs free "without the lock the keyboard or the pointer is held"
    shot fullscreen
    # The picture reaches beyond the corner a 640 x 480 window would cover.
    grab "$work/right.rgb" 1000 1080 920 0
    [ "$(bright_bytes "$work/right.rgb")" -gt 100 ] || fail "nothing shown right of x = 920"
    "$tool" close "$win"
    sleep 1.5
    kill -0 "$pid" 2>/dev/null || fail "the window manager's close request ended the run"
    grep -q "^WM_CLOSE$" "$work/$case/state/kyvel/k_debug.txt" || fail "no WM_CLOSE in the log"
    xdotool key Escape
    if ! ended_within "$pid" 100; then
        fail "Esc did not end the run"
    else
        [ "$rc" -eq 0 ] || fail "exit code $rc after Esc"
    fi
fi
[ "$failures" = 0 ] && echo "ok [$case] ($((SECONDS - t0)) s)"

case=password
t0=$SECONDS
before=$failures
# No mouse hint: its text has the prompt's colour.
settings '"bPasswordLock"=dword:00000001' '"bSuppressHelpMsg"=dword:00000001'
mkdir -p "$work/$case/pam"
printf '#!/bin/sh\npw=$(head -c 512 | tr -d "\\000")\n[ "$pw" = "let me in" ]\n' >"$work/$case/check.sh"
chmod 755 "$work/$case/check.sh"
echo "auth required pam_exec.so expose_authtok quiet $work/$case/check.sh" >"$work/$case/pam/kyvel"
pam=$work/$case/pam
KYVEL_PAM_CONFDIR=$pam start --seed=2
if ! find_window; then
    fail "no window appeared: $(cat "$work/$case/out.txt")"
else
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool windowfocus --sync "$win"
    moving "$WIDTH" "$HEIGHT" "$X" "$Y" || fail "no moving picture"
    expect_grabs held "the armed lock does not hold the keyboard and the pointer"
    # Another program takes the focus (as a window manager gives it to a new window): the
    # grabs stay, and the keys below still reach the lock.
    mkfifo "$work/$case/keep"
    "$tool" window 40x40 <"$work/$case/keep" >"$work/$case/id.txt" &
    pids+=("$!")
    exec 3>"$work/$case/keep"
    for _ in $(seq 50); do [ -s "$work/$case/id.txt" ] && break; sleep 0.1; done
    xdotool windowfocus --sync "$(cat "$work/$case/id.txt")"
    sleep 0.5
    expect_grabs held "a program that took the focus freed the keyboard or the pointer"
    exec 3>&-
    wait_frames 55 || fail "fewer than 55 frames in a minute"
    xdotool key Escape
    sleep 0.7
    xdotool type --delay 40 "wrong"
    sleep 0.7
    grab "$work/prompt.rgb" "$WIDTH" "$HEIGHT" "$X" "$Y"
    shot password-prompt
    [ "$(colour_pixels "$work/prompt.rgb" 'ff f0 7d')" -gt 500 ] || fail "no prompt over the picture"
    grab "$work/p2.rgb" "$WIDTH" "$HEIGHT" "$X" "$Y"
    cmp -s "$work/prompt.rgb" "$work/p2.rgb" || fail "the picture moves while the prompt shows"
    expect_grabs held "the keyboard or the pointer is free while the prompt shows"
    xdotool key Return
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "a wrong password ended the run"
    moving "$WIDTH" "$HEIGHT" "$X" "$Y" || fail "the picture does not move on after the refusal"
    expect_grabs held "the keyboard or the pointer is free after the refusal"
    xdotool key Escape
    sleep 0.7
    xdotool type --delay 40 "let me in"
    xdotool key Return
    if ! ended_within "$pid" 100; then
        fail "the right password did not end the run"
    else
        [ "$rc" -eq 0 ] || fail "exit code $rc after the right password"
    fi
    log="$work/$case/state/kyvel/k_debug.txt"
    [ "$(grep -c '^NOT ok to close$' "$log")" = 1 ] || fail "not exactly one refusal in the log"
    ! grep -q "let me in\|wrong" "$log" || fail "the password reached the log"
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# Another program holds the keyboard as the locked run starts (a menu open, say) and keeps the
# focus: the run takes the grabs as soon as that program lets go, though no focus change comes
# to prompt it.
case=password-held
t0=$SECONDS
before=$failures
settings '"bPasswordLock"=dword:00000001'
mkfifo "$work/held-keep"
"$tool" hold <"$work/held-keep" >"$work/held.txt" &
pids+=("$!")
exec 4>"$work/held-keep"
for _ in $(seq 50); do [ -s "$work/held.txt" ] && break; sleep 0.1; done
menu=$(cat "$work/held.txt")
[ -n "$menu" ] || fail "the test could not hold the keyboard"
KYVEL_PAM_CONFDIR=$pam start --seed=3
if ! find_window; then
    fail "no window appeared: $(cat "$work/$case/out.txt")"
else
    eval "$(xdotool getwindowgeometry --shell "$win")"
    moving "$WIDTH" "$HEIGHT" "$X" "$Y" || fail "no moving picture"
    grep -q 'could not grab the keyboard' "$work/$case/state/kyvel/k_debug.txt" ||
        fail "the run got the keyboard although another program held it"
    xdotool windowfocus --sync "$menu"
    sleep 0.5  # the run has seen its focus go (and asked for the grabs in vain once more)
    echo release >&4  # the other program lets go of the keyboard, and keeps the focus
    sleep 1.5
    expect_grabs held "the locked run did not take the keyboard and the pointer once they were free"
    kill -TERM "$pid"
    ended_within "$pid" 20 || fail "still running 2 s after SIGTERM"
fi
exec 4>&-
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# A desktop window leaves the keyboard and the pointer to the desktop, lock or not.
case=window-lock
t0=$SECONDS
before=$failures
settings '"bPasswordLock"=dword:00000001'
KYVEL_PAM_CONFDIR=$pam start --window=320x240 --seed=4
if ! find_window; then
    fail "no window appeared: $(cat "$work/$case/out.txt")"
else
    eval "$(xdotool getwindowgeometry --shell "$win")"
    moving "$WIDTH" "$HEIGHT" "$X" "$Y" || fail "no moving picture"
    expect_grabs free "the desktop window holds the keyboard or the pointer"
    kill -TERM "$pid"
    ended_within "$pid" 20 || fail "still running 2 s after SIGTERM"
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# The host locks the screen: its window is drawn into with the lock armed, and nothing is held.
case=window-id
t0=$SECONDS
before=$failures
settings '"bPasswordLock"=dword:00000001'
mkdir -p "$work/$case"
mkfifo "$work/$case/keep"
"$tool" window 400x300 <"$work/$case/keep" >"$work/$case/id.txt" &
pids+=("$!")
exec 3>"$work/$case/keep"
for _ in $(seq 50); do [ -s "$work/$case/id.txt" ] && break; sleep 0.1; done
host=$(cat "$work/$case/id.txt")
KYVEL_PAM_CONFDIR=$pam start --window-id="$host" --seed=3
moving 400 300 || fail "no moving picture in the test's window"
expect_grabs free "the host's window holds the keyboard or the pointer"
xdotool windowsize "$host" 640 480
# The test's window is white; the grown part must show the picture instead (within 10 s: a
# loaded machine may take a while to notice the new size and redraw).
followed=0
for _ in $(seq 20); do
    sleep 0.5
    grab "$work/grown.rgb" 640 480
    if [ "$(colour_pixels "$work/grown.rgb" 'ff ff ff')" -lt 100 ]; then
        followed=1
        break
    fi
done
shot window-id-grown
[ "$followed" = 1 ] || fail "the picture did not follow the window's size"
kill -TERM "$pid"
if ! ended_within "$pid" 10; then
    fail "still running 1 s after SIGTERM"
else
    [ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
fi
exec 3>&-
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# A screen-saver run (/s) leaves the desktop's own screen saver free to start (and with it the
# monitor's sleep and an idle lock); a visualiser's window holds it off while it is watched.
case=desktop-idle
t0=$SECONDS
before=$failures
settings '"Version"=dword:000001ae'
for run in "/s on" "--window=320x240 off"; do
    set -- $run
    start "$1"
    if ! find_window; then
        fail "$1: no window appeared: $(cat "$work/$case/out.txt")"
    else
        # 30 frames drawn (the log notes the 30th); no input may come, and /s takes no --seed,
        # so its picture may stay dark for a while: the log, not the screen, says it runs.
        drawing=0
        for _ in $(seq 600); do
            grep -q '^frame 30: clearing edges' "$work/$case/state/kyvel/k_debug.txt" 2>/dev/null && { drawing=1; break; }
            sleep 0.1
        done
        [ "$drawing" = 1 ] || fail "$1: not 30 frames in a minute"
        got=$("$tool" idle)
        [ "$got" = unknown ] && echo "skipped [$case]: the test tool was built without libXss" ||
        [ "$got" = "$2" ] || fail "$1: the desktop's screen saver is $got after 2.5 s without input, not $2"
        kill -TERM "$pid"
        ended_within "$pid" 20 || fail "$1: still running 2 s after SIGTERM"
    fi
done
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed (screenshots in $art)"
    exit 1
fi
echo "all passed"
