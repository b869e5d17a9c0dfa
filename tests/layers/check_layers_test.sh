#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_layers_test.sh -- the layer check catches what it is for in a small fixture tree: an
# unlisted upward include (even spaced out), a stale exception, toolkit headers outside the
# platform layer; and lets a listed exception and downward includes through
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(bash "$here/check_layers.sh" "$here/fixture" 2>&1)
rc=$?
echo "$out"
fail=0
expect() { grep -qF -- "$1" <<<"$out" || { echo "MISSING: $1"; fail=1; }; }
refuse() { ! grep -qF -- "$1" <<<"$out" || { echo "UNEXPECTED: $1"; fail=1; }; }
[ "$rc" -ne 0 ] || { echo "the check passed a tree with faults"; fail=1; }
expect 'layer order: low < high'
expect 'src/low/upward.cpp:4: low includes "high/high.h" of high'
expect '"src/low/gone.cpp high" as an exception'
expect 'src/high/toolkit.cpp:3:#include <SDL.h>'
expect 'src/high/toolkit.cpp:4:#include <X11/Xlib.h>'
expect 'upward includes: 2'
refuse 'src/low/allowed.cpp:'
refuse 'low/low.h'
exit $fail
