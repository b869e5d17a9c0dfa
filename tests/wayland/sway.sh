#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# sway.sh -- kyvel on a real Wayland compositor: sway started headless by the test, as a user
# the test makes (sway refuses root), on a runtime folder of its own. Natively: --window shows
# a moving picture at no more than the output's refresh rate, typed keys reach the program (h
# shows the help), and the compositor's idle timeout does not fire while it shows; /s covers
# the output at scale 1, 1.5 and 2 with a frame of the output's pixels and lets the idle
# timeout fire; with the lock on, a wrong password typed on the Wayland keyboard is refused and
# the right one ends the run. Through Xwayland in the same sway: the window shows, its idle
# hold-off goes over D-Bus, and the lock is refused with a message instead of a prompt that
# could not hold the compositor's shortcuts. Screenshots (grim) go to the artefacts folder.
# Exits 77 (skipped) where the tools are missing or the test cannot make its user.
#   sway.sh KYVEL_BINARY [SCREENSAVER_SERVICE]
set -u
bin=$1
service=${2:-}
. "$(dirname "$0")/../x11_lib.sh"
x11_require sway swaymsg grim wtype swayidle setpriv useradd cmp od
if [ "$(id -u)" != 0 ]; then
    echo "skipped: the test makes a user of its own for sway and needs root for that"
    exit 77
fi

user=kyvel-wl-test
work=$(mktemp -d /tmp/kyvel-wl-XXXXXX)
art=${KYVEL_ARTEFACTS:-$work/artefacts}/wayland
mkdir -p "$art"
chmod 755 "$work"
id -u "$user" >/dev/null 2>&1 || useradd --no-create-home --home-dir /nonexistent --shell /bin/sh "$user" || exit 77
uid=$(id -u "$user")
gid=$(id -g "$user")
rt=$work/run
mkdir -m 700 "$rt"
chown "$user:" "$rt"
install -m 755 "$bin" "$work/kyvel"
[ -n "$service" ] && install -m 755 "$service" "$work/screensaver-service"

pids=()
sway_pid=""
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    sleep 0.2
    userdel "$user" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
    [ -f "$home/state/kyvel/k_debug.txt" ] && tail -3 "$home/state/kyvel/k_debug.txt"
}

# as_user CMD...: runs CMD as the test's user in the compositor's session. bg_as_user runs it
# in the background, its process id in bg (and in pids, for the clean-up).
as_user() {
    setpriv --reuid="$uid" --regid="$gid" --clear-groups -- env -i PATH=/usr/bin:/bin \
        HOME="$work" XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY=wayland-1 ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} \
        ASAN_OPTIONS=detect_leaks=0 "$@"
}
bg_as_user() {
    (exec setpriv --reuid="$uid" --regid="$gid" --clear-groups -- env -i PATH=/usr/bin:/bin \
        HOME="$work" XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY=wayland-1 ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} \
        ASAN_OPTIONS=detect_leaks=0 "$@") &
    bg=$!
    pids+=("$bg")
}

cat >"$work/sway.conf" <<EOF
output HEADLESS-1 mode 1920x1080@60Hz
xwayland enable
exec echo "\$DISPLAY" >$rt/x-display
EOF
chmod 644 "$work/sway.conf"
bg_as_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1
sway_pid=$bg
unset 'pids[-1]'
SWAYSOCK=""
for _ in $(seq 100); do
    SWAYSOCK=$(ls "$rt"/sway-ipc.*.sock 2>/dev/null | head -1)
    [ -n "$SWAYSOCK" ] && [ -S "$rt/wayland-1" ] && as_user swaymsg -t get_version >/dev/null 2>&1 && break
    SWAYSOCK=""
    sleep 0.1
done
if [ -z "$SWAYSOCK" ]; then
    echo "skipped: sway did not start headless here:"
    tail -5 "$work/sway.log"
    exit 77
fi

# The headless seat has no keyboard of its own; each wtype adds one and takes it away again, and
# keys sent before a client has taken up a new keyboard are lost. A wtype that waits, without
# typing, for longer than the test runs keeps one keyboard on the seat throughout.
bg_as_user wtype -s 3600000 x
sleep 0.5

# settings CASE VALUE...: a fresh settings file (debug log on, no sound, no CD) for the case.
# The last case's debug log and output go to the artefacts.
keep_log() {
    [ -n "${home:-}" ] || return 0
    cp "$home/state/kyvel/k_debug.txt" "$art/${home##*/}-k_debug.txt" 2>/dev/null
    cp "$home/out.txt" "$art/${home##*/}-out.txt" 2>/dev/null
}

pid=""
settings() {
    # A run a failed case left behind ends first: its window would stand in for the next.
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
        ended_within "$pid" 50 || kill -KILL "$pid" 2>/dev/null
    fi
    keep_log
    case=$1
    shift
    home=$work/$case
    mkdir -p "$home/config/kyvel" "$home/state"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
        printf '"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n'
        printf '%s\n' "$@"
    } >"$home/config/kyvel/settings.reg"
    chown -R "$user:" "$home"
}

# start ENV... -- ARGS...: kyvel for the case in the background as the user; sets pid.
start() {
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    bg_as_user env XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" "${envs[@]}" \
        "$work/kyvel" "$@" </dev/null >"$home/out.txt" 2>&1
    pid=$bg
}

log() { cat "$home/state/kyvel/k_debug.txt" 2>/dev/null; }

# The number of the last frame the log notes (every 11th frame clears the edges).
last_frame() { log | sed -n 's/^frame \([0-9]*\): clearing edges$/\1/p' | tail -1; }

wait_frame() {  # N: true once N frames are drawn (at most 30 s)
    local f
    for _ in $(seq 300); do
        f=$(last_frame)
        [ -n "$f" ] && [ "$f" -ge "$1" ] && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

ended_within() {  # PID TENTHS: true (rc set) when PID ends in time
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

# shot NAME: the whole output as raw RGB in $work/NAME.rgb (its size in shot_w, shot_h) and
# as a PNG artefact.
shot() {
    as_user grim -t ppm - >"$work/$1.ppm" 2>/dev/null || return 1
    as_user grim - >"$art/$case-$1.png" 2>/dev/null
    # P6, width height, 255, then the pixels.
    read -r shot_w shot_h < <(head -c 40 "$work/$1.ppm" | tr -s ' \n' ' ' | cut -d' ' -f2,3)
    tail -c $((shot_w * shot_h * 3)) "$work/$1.ppm" >"$work/$1.rgb"
}
bright_bytes() { tr -d '\000-\020' <"$1" | wc -c; }
colour_pixels() { od -An -v -tx1 -w3 <"$1" | grep -c " $2\$"; }

# The window's node in sway's tree: "WIDTHxHEIGHT fullscreen" of the first of our windows
# ("Kyvel" in a desktop window, "Kyvel screensaver" full screen).
node() {
    # In sway's tree a node's rect comes before its name, its fullscreen_mode after it.
    as_user swaymsg -t get_tree | awk '
        /^ *"rect": \{/ { inrect = 1; next }
        inrect && /"width":/ { gsub(/[^0-9]/, ""); w = $0 }
        inrect && /"height":/ { gsub(/[^0-9]/, ""); h = $0; inrect = 0 }
        /"name": "Kyvel( screensaver)?"/ { found = 1; fw = w; fh = h }
        found && /"fullscreen_mode":/ {
            gsub(/[^0-9]/, ""); print fw "x" fh " " ($0 > 0 ? "fullscreen" : "tiled"); exit
        }'
}
wait_node() {
    for _ in $(seq 100); do
        [ -n "$(node)" ] && return 0
        sleep 0.1
    done
    return 1
}

# idle_fires SECONDS: true when the compositor's idle timeout of 1 s fires within SECONDS
# (swayidle, started now, without any input meanwhile).
idle_fires() {
    rm -f "$rt/idle-fired"
    bg_as_user swayidle -w timeout 1 "touch $rt/idle-fired" >/dev/null 2>&1
    local idle=$bg fired=1
    for _ in $(seq $(($1 * 10))); do
        [ -e "$rt/idle-fired" ] && { fired=0; break; }
        sleep 0.1
    done
    kill "$idle" 2>/dev/null
    wait "$idle" 2>/dev/null
    return $fired
}

# ---------------------------------------------------------------------------------------------
case=window
t0=$SECONDS
before=$failures
settings window
start -- --window=640x480 --seed=5
if ! wait_node || ! wait_frame 33; then
    fail "no window with a drawn picture: $(cat "$home/out.txt")"
else
    grep -q "ERROR" "$home/out.txt" && fail "errors: $(cat "$home/out.txt")"
    shot a && sleep 0.5 && shot b
    [ "$(bright_bytes "$work/b.rgb")" -gt 2000 ] || fail "the picture is black"
    cmp -s "$work/a.rgb" "$work/b.rgb" && fail "the picture does not move"
    # The frame callbacks pace it: at most the output's 60 Hz (a little more for the
    # log's granularity of 11 frames), however fast the frames are made.
    f0=$(last_frame)
    sleep 2
    f1=$(last_frame)
    [ $((f1 - f0)) -le 145 ] || fail "$((f1 - f0)) frames in 2 s at 60 Hz"
    idle_fires 3 && fail "the compositor's idle timeout fired while the window showed"
    as_user wtype h
    sleep 1
    shot help
    [ "$(colour_pixels "$work/help.rgb" 'ff f0 7d')" -gt 300 ] || fail "h did not show the help"
    as_user wtype -k Escape
    if ! ended_within "$pid" 50; then
        fail "Esc did not end the run"
    else
        [ "$rc" -eq 0 ] || fail "exit code $rc after Esc"
    fi
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# ---------------------------------------------------------------------------------------------
# The screen saver at each output scale: full screen over the whole output, a frame of the
# output's pixels (never its logical size, scaled up), and the desktop free to go idle.
for scale in 1 1.5 2; do
    case=saver-scale-$scale
    t0=$SECONDS
    before=$failures
    as_user swaymsg output HEADLESS-1 scale "$scale" >/dev/null
    settings "$case" '"Version"=dword:000001ae'
    logical=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1920 / s, 1080 / s }')
    start -- /s
    if ! wait_node || ! wait_frame 33; then
        fail "no full-screen picture: $(cat "$home/out.txt")"
    else
        [ "$(node)" = "$logical fullscreen" ] || fail "window is $(node), not $logical fullscreen"
        log | grep -q '^desktop mode in use: 1920 x 1080 x 32$' ||
            fail "frame not of the output's pixels: $(log | grep '^desktop mode')"
        # /s takes no seed: its picture may start dark and light up a moment later.
        for _ in $(seq 80); do
            shot full
            [ "$(bright_bytes "$work/full.rgb")" -gt 300 ] && break
            sleep 0.3
        done
        [ "$shot_w x $shot_h" = "1920 x 1080" ] || fail "screenshot is $shot_w x $shot_h"
        [ "$(bright_bytes "$work/full.rgb")" -gt 300 ] || fail "the picture is black"
        # No title bar or border of sway's: the top row is the frame's black margin.
        [ "$(head -c $((1920 * 3)) "$work/full.rgb" | bright_bytes /dev/stdin)" -eq 0 ] ||
            fail "the top row is not the picture's"
        idle_fires 4 || fail "the compositor's idle timeout did not fire during /s"
        kill -TERM "$pid"
        ended_within "$pid" 50 || fail "still running 5 s after SIGTERM"
    fi
    [ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"
done
as_user swaymsg output HEADLESS-1 scale 1 >/dev/null

# ---------------------------------------------------------------------------------------------
# The lock, natively: the password typed on the Wayland keyboard (PAM through the test's own
# service, a pam_exec check).
case=password
t0=$SECONDS
before=$failures
settings password '"Version"=dword:000001ae' '"bPasswordLock"=dword:00000001' '"bSuppressHelpMsg"=dword:00000001'
mkdir -p "$home/pam"
printf '#!/bin/sh\npw=$(head -c 512 | tr -d "\\000")\n[ "$pw" = "let me in" ]\n' >"$home/check.sh"
chmod 755 "$home/check.sh"
echo "auth required pam_exec.so expose_authtok quiet $home/check.sh" >"$home/pam/kyvel"
chown -R "$user:" "$home"
start KYVEL_PAM_CONFDIR="$home/pam" -- --seed=2
# Past the first moments of the run, in which a key ends it without the password.
if ! wait_node || ! wait_frame 66; then
    fail "no full-screen picture: $(cat "$home/out.txt")"
else
    as_user wtype -k Escape
    sleep 0.7
    as_user wtype -d 40 wrong
    sleep 0.5
    shot prompt
    [ "$(colour_pixels "$work/prompt.rgb" 'ff f0 7d')" -gt 300 ] || fail "no prompt over the picture"
    as_user wtype -k Return
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "a wrong password ended the run"
    as_user wtype -k Escape
    sleep 0.7
    as_user wtype -d 40 "let me in"
    as_user wtype -k Return
    if ! ended_within "$pid" 100; then
        fail "the right password did not end the run"
    else
        [ "$rc" -eq 0 ] || fail "exit code $rc after the right password"
    fi
    [ "$(log | grep -c '^NOT ok to close$')" = 1 ] || fail "not exactly one refusal in the log"
fi
[ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

# bus_up LOG: a private session bus of the user's and the test's screen-saver service on it,
# which writes the calls it gets to LOG; sets bus_addr. bus_down ends both.
bus_up() {
    command -v dbus-daemon >/dev/null || return 1
    rm -f "$work/bus.txt"
    bg_as_user dbus-daemon --session --nofork --print-address=1 >"$work/bus.txt" 2>/dev/null
    bus_pid=$bg
    bus_addr=""
    for _ in $(seq 50); do
        bus_addr=$(head -1 "$work/bus.txt" 2>/dev/null)
        [ -n "$bus_addr" ] && break
        sleep 0.1
    done
    [ -n "$bus_addr" ] || return 1
    bg_as_user env DBUS_SESSION_BUS_ADDRESS="$bus_addr" "$work/screensaver-service" "$1"
    svc_pid=$bg
    for _ in $(seq 50); do
        grep -q '^ready' "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
bus_down() {
    [ -n "${svc_pid:-}" ] && kill "$svc_pid" "$bus_pid" 2>/dev/null
    svc_pid=""
}

# ---------------------------------------------------------------------------------------------
# Through Xwayland (X11 asked for by name).
xdisp=$(cat "$rt/x-display" 2>/dev/null)
if [ -z "$xdisp" ] || ! command -v Xwayland >/dev/null; then
    echo "skipped [xwayland]: this sway has no Xwayland"
else
    case=xwayland-lock
    t0=$SECONDS
    before=$failures
    settings "$case" '"Version"=dword:000001ae' '"bPasswordLock"=dword:00000001'
    start KYVEL_DISPLAY=x11 DISPLAY="$xdisp" KYVEL_PAM_CONFDIR="$work/password/pam" -- --seed=2
    # The refusal is a message box, answered with Return; no lock prompt comes.
    for _ in $(seq 100); do
        grep -q "cannot hold the compositor's own shortcuts" "$home/out.txt" && break
        sleep 0.1
    done
    grep -q "cannot hold the compositor's own shortcuts" "$home/out.txt" ||
        fail "no word of why: $(cat "$home/out.txt")"
    sleep 0.5
    shot refusal
    as_user wtype -k Return
    if ! ended_within "$pid" 50; then
        fail "the refused lock's run did not end"
    else
        [ "$rc" -ne 0 ] || fail "exit code 0 for a refused lock"
    fi
    log | grep -q 'VerifyPassword\|ok to close' && fail "a password prompt was shown"
    [ "$(log | grep -c "cannot hold the compositor")" = 1 ] || fail "not said exactly once in the log"
    [ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

    case=xwayland-window
    t0=$SECONDS
    before=$failures
    settings "$case"
    bus_addr=""
    if [ -n "$service" ] && ! bus_up "$home/inhibits"; then
        echo "skipped [$case]: no private session bus (dbus-daemon) for the D-Bus checks"
        service=""
    fi
    start KYVEL_DISPLAY=x11 DISPLAY="$xdisp" DBUS_SESSION_BUS_ADDRESS="$bus_addr" -- --window=640x480 --seed=5
    if ! wait_node || ! wait_frame 33; then
        fail "no window through Xwayland: $(cat "$home/out.txt")"
    else
        shot a && sleep 0.5 && shot b
        [ "$(bright_bytes "$work/b.rgb")" -gt 2000 ] || fail "the picture is black"
        cmp -s "$work/a.rgb" "$work/b.rgb" && fail "the picture does not move"
        if [ -n "$service" ]; then
            grep -q '^Inhibit Kyvel' "$home/inhibits" 2>/dev/null ||
                fail "no Inhibit over D-Bus: $(cat "$home/inhibits" 2>/dev/null)"
        fi
        as_user wtype -k Escape
        if ! ended_within "$pid" 50; then
            fail "Esc did not end the run"
        else
            [ "$rc" -eq 0 ] || fail "exit code $rc after Esc"
        fi
        if [ -n "$service" ]; then
            grep -q '^UnInhibit' "$home/inhibits" 2>/dev/null || fail "the inhibit was not given back"
        fi
    fi
    bus_down
    [ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"

    # The screen saver leaves the desktop free to go idle: no Inhibit.
    if [ -n "$service" ]; then
        case=xwayland-saver
        t0=$SECONDS
        before=$failures
        settings "$case" '"Version"=dword:000001ae'
        bus_up "$home/inhibits" || fail "the private bus did not start again"
        start KYVEL_DISPLAY=x11 DISPLAY="$xdisp" DBUS_SESSION_BUS_ADDRESS="$bus_addr" -- /s
        if ! wait_node || ! wait_frame 33; then
            fail "no full-screen picture through Xwayland: $(cat "$home/out.txt")"
        else
            grep -q '^ready' "$home/inhibits" || fail "the screen-saver service did not start"
            grep -q '^Inhibit' "$home/inhibits" && fail "/s held the idle off: $(cat "$home/inhibits")"
            kill -TERM "$pid"
            ended_within "$pid" 50 || fail "still running 5 s after SIGTERM"
        fi
        bus_down
        [ "$failures" = "$before" ] && echo "ok [$case] ($((SECONDS - t0)) s)"
    fi
fi

keep_log
if [ "$failures" -gt 0 ]; then
    echo "$failures failed (screenshots in $art)"
    exit 1
fi
echo "all passed"
