#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# session_lock.sh -- kyvel --lock against the project's test compositor (two outputs, a seat
# with a keyboard, the lock manager), which checks each request against the lock protocol's
# rules: the lock taken with a buffer of the configured size on each output, an output added
# while locked covered too, a wrong password keeping the lock with its message over the
# picture, the right one unlocking, a killed locker leaving the session locked for a second
# run to take over and unlock, a second locker refused, and a compositor without the lock
# falling back to loginctl; /s with the lock on using the session lock; --idle starting the lock on the compositor's idle notification. Buffers go to $KYVEL_ARTEFACTS as PPM files.
#   session_lock.sh KYVEL_BINARY LOCK_COMPOSITOR   (KEEP=1 keeps the work folder to look at)
set -u
bin=$1
comp=$2
[ -x "$comp" ] || { echo "skipped: the test compositor was not built"; exit 77; }
[ -e /lib/x86_64-linux-gnu/security/pam_exec.so ] || [ -e /usr/lib/x86_64-linux-gnu/security/pam_exec.so ] ||
    { echo "skipped: needs pam_exec"; exit 77; }
work=$(mktemp -d /tmp/kyvel-wlock-XXXXXX)
art=${KYVEL_ARTEFACTS:-$work/artefacts}
mkdir -p "$art"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

# The case's folders, settings (no sound, debug log), and a PAM service of its own whose check
# accepts "letmein" only.
setup() {
    case=$1
    d=$work/$case
    mkdir -p "$d/rt" "$d/pam" "$d/config/kyvel"
    chmod 700 "$d/rt"
    printf '#!/bin/sh\npw=$(head -c 512 | tr -d "\\000")\n[ "$pw" = "letmein" ]\n' >"$d/check.sh"
    chmod 755 "$d/check.sh"
    echo "auth required pam_exec.so expose_authtok quiet $d/check.sh" >"$d/pam/kyvel"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n'
        printf '"bDebugMode"=dword:00000001\n"SoundEnabled"=dword:00000000\n'
        printf '"g_bDisableCdControls"=dword:00000001\n"bSuppressHelpMsg"=dword:00000001\n'
        printf '"Version"=dword:000001ae\n'
    } >"$d/config/kyvel/settings.reg"
}

start_compositor() {  # env for the compositor may precede; sets cpid, opens fd 7 to its commands
    rm -f "$d/ctl"
    mkfifo "$d/ctl"
    env XDG_RUNTIME_DIR="$d/rt" "$@" "$comp" <"$d/ctl" >"$d/comp.log" 2>&1 &
    cpid=$!
    pids+=("$cpid")
    exec 7>"$d/ctl"
    wait_for "^socket " 50 || fail "the compositor did not start"
    sock=$(sed -n 's/^socket //p' "$d/comp.log")
}

start_lock() {  # NAME [ARGS...]: kyvel --lock (or ARGS) in the background; sets kpid
    local name=$1
    shift
    [ $# = 0 ] && set -- --lock --seed=7
    XDG_RUNTIME_DIR="$d/rt" WAYLAND_DISPLAY=$sock XDG_CONFIG_HOME="$d/config" XDG_STATE_HOME="$d/state" \
        KYVEL_PAM_CONFDIR="$d/pam" PATH="$d/bin:$PATH" "$bin" "$@" </dev/null >"$d/$name.out" 2>&1 7>&- &
    kpid=$!
    pids+=("$kpid")
}

wait_for() {  # PATTERN TENTHS [COUNT]: the compositor's log has COUNT (default 1) lines matching
    local n=${3:-1}
    for _ in $(seq "$2"); do
        [ "$(grep -c -- "$1" "$d/comp.log")" -ge "$n" ] && return 0
        sleep 0.1
    done
    return 1
}

say() { echo "$*" >&7; }

stop_compositor() {
    say quit
    exec 7>&-
    wait "$cpid" 2>/dev/null
    grep '^VIOLATION' "$d/comp.log" | while read -r l; do echo "  $l"; done
    grep -q '^VIOLATION' "$d/comp.log" && fail "the client broke the lock protocol's rules"
}

exit_of() {  # PID TENTHS: sets rc when the process ended in time, else fails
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

# --- the lock on two outputs, a third output while locked, a wrong password, the right one
setup main
start_compositor
start_lock first
wait_for "^commit 1 buffer" 100 && wait_for "^commit 2 buffer" 50 || fail "no buffer on both outputs"
grep -q "surface 640x480" "$d/comp.log" && grep -q "surface 800x600" "$d/comp.log" ||
    fail "the surfaces do not have the outputs' sizes"
for _ in $(seq 50); do grep -q "session is locked (2 outputs)" "$d/first.out" && break; sleep 0.1; done
grep -q "session is locked (2 outputs)" "$d/first.out" || fail "the lock was not reported after the buffers"
say "output 1024x768"
wait_for "^commit 3 buffer [0-9x]* surface 1024x768" 50 || fail "the added output got no lock surface and buffer"
# An output that comes while the prompt waits for a key gets its picture all the same.
say "type a"
sleep 1
say "output 1280x720"
wait_for "^commit 4 buffer [0-9x]* surface 1280x720" 50 || fail "an output added at the waiting prompt got no buffer"
say 'type \e'
sleep 1
say "type wrong\\n"
sleep 1.5
say "dump 1 $art/wrong.ppm"
wait_for "^dumped 1" 20
sleep 5  # the message goes after a few seconds
say "dump 1 $art/after.ppm"
wait_for "^dumped 1" 20 2
say state
wait_for "^state locked" 20 || fail "the wrong password unlocked the session"
grep -q "^unlocked" "$d/comp.log" && fail "unlocked before the right password"
python3 - "$art/wrong.ppm" "$art/after.ppm" <<'PY' || fail "no \"Wrong password\" line drawn over the picture"
import sys
def read(p):
    b = open(p, 'rb').read(); parts = b.split(b'\n', 3); w, h = map(int, parts[1].split()); return w, h, parts[3]
# The status line's text is light on a dark band in the frame's top left corner: many light
# pixels there with the message, few without it.
def light(p):
    w, h, px = read(p); n = 0
    for y in range(0, min(h, 24)):
        row = px[y * w * 3:(y * w + min(w, 200)) * 3]
        n += sum(1 for i in range(0, len(row), 3) if row[i] > 180 and row[i+1] > 180)
    return n
a, b = light(sys.argv[1]), light(sys.argv[2])
print("light pixels with the message %d, without %d" % (a, b))
sys.exit(0 if a > b + 100 else 1)
PY
say "type letmein\\n"
wait_for "^unlocked" 100 || fail "the right password did not unlock"
exit_of "$kpid" 100 || fail "kyvel did not end after the unlock"
[ "$rc" = 0 ] || fail "kyvel ended with $rc after the unlock, not 0"
grep -qi "letmein\|wrong" "$d/state/kyvel/k_debug.txt" 2>/dev/null && fail "the typed text is in the log"
stop_compositor

# --- a locker killed mid-lock: the session stays locked; a second run takes it over, a third is refused
setup takeover
start_compositor
start_lock first
wait_for "^commit 2 buffer" 100 || fail "no buffer on the second output"
kill -KILL "$kpid"
wait_for "^abandoned" 50 || fail "the compositor did not see the lock abandoned"
say state
wait_for "^state locked" 20 || fail "the killed locker's session is not locked"
start_lock second
wait_for "^lock taken over" 50 || fail "the second run did not take the lock over"
wait_for "^commit 2 buffer" 100 2 || fail "the second run drew no buffers"
second=$kpid
start_lock third
exit_of "$kpid" 100 || fail "a refused locker went on running"
[ "$rc" = 3 ] || fail "a refused locker ended with $rc, not 3"
grep -q "refused the session lock\|ended the session lock" "$d/third.out" || fail "a refused locker said nothing"
say "type letmein\\n"
wait_for "^unlocked" 100 || fail "the second run could not unlock"
exit_of "$second" 100 && [ "$rc" = 0 ] || fail "the second run did not end with 0"
stop_compositor

# --- no lock protocol: one line, then loginctl (a stand-in that records its arguments)
setup nolock
mkdir -p "$d/bin"
printf '#!/bin/sh\necho "$@" >"%s/loginctl.args"\n' "$d" >"$d/bin/loginctl"
chmod 755 "$d/bin/loginctl"
start_compositor LOCK_NO_MANAGER=1
start_lock first
exit_of "$kpid" 100 || fail "kyvel --lock went on without the lock protocol"
[ "$rc" = 0 ] || fail "the fallback ended with $rc"
grep -q "offers no session lock" "$d/first.out" || fail "no line about the missing protocol"
[ "$(cat "$d/loginctl.args" 2>/dev/null)" = "lock-session" ] || fail "loginctl lock-session was not run"
grep -q "^lock surface\|^commit" "$d/comp.log" && fail "a surface was drawn without a lock"
stop_compositor

# --- the screen saver with the password lock on runs on the session lock where it is offered
setup saver
printf '"bPasswordLock"=dword:00000001\n' >>"$d/config/kyvel/settings.reg"
start_compositor
start_lock saver /s
wait_for "^commit 2 buffer" 100 || fail "/s with the lock on did not take the session lock"
say "type letmein\n"
wait_for "^unlocked" 100 || fail "/s on the session lock did not unlock"
exit_of "$kpid" 100 && [ "$rc" = 0 ] || fail "/s on the session lock did not end with 0"
stop_compositor

# --- --idle with the lock on: the compositor's idle starts the lock; activity leaves it locked
setup idle
printf '"bPasswordLock"=dword:00000001\n' >>"$d/config/kyvel/settings.reg"
start_compositor
XDG_RUNTIME_DIR="$d/rt" WAYLAND_DISPLAY=$sock XDG_CONFIG_HOME="$d/config" XDG_STATE_HOME="$d/state" \
    KYVEL_PAM_CONFDIR="$d/pam" "$bin" --idle=2 </dev/null >"$d/idle.out" 2>&1 7>&- &
watcher=$!
pids+=("$watcher")
wait_for "^idle notification 120000 ms" 50 || fail "no idle notification of two minutes asked"
grep -q "^lock" "$d/comp.log" && fail "locked before the idle notification"
say idle
wait_for "^commit 2 buffer" 100 || fail "idle did not start the lock"
say active
sleep 1
say state
wait_for "^state locked" 20 || fail "activity ended the lock without the password"
say "type letmein\n"
wait_for "^unlocked" 100 || fail "the lock started on idle did not unlock"
kill -TERM "$watcher"
exit_of "$watcher" 50 || fail "--idle did not end on SIGTERM"
[ "$rc" = 0 ] || fail "--idle ended with $rc on SIGTERM"
stop_compositor

[ "$failures" = 0 ] && echo "session lock: all cases passed"
exit $((failures > 0))
