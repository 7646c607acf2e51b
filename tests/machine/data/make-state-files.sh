#!/bin/sh
# Makes the stored state files of tests/machine/stored_state_test.cpp: the
# built-in BASIC firmware run by vorna-cli with a fixed clock, RAM cards of
# known contents, typed program lines and keys, then saved. The test loads
# them and saves them again byte for byte, so they are made once per format
# and checked in; run this only when the format itself changes.
#
#   tests/machine/data/make-state-files.sh [BUILD_DIR]   (default build-test)
#
# Writes into this folder:
#   rom.bin.gz     the ROM the states were made with (the firmware changes, the states keep theirs)
#   edit.vst.gz    a program typed and listed, SHIFT and A held at the end, serial input unread
#   run.vst.gz     the program running, the screen scrolling, serial input unread
#   off.vst.gz     the machine after OFF
#   off.sta        the status file written at that same stop
#   distinct-*.vst.gz  every field a value of its own, written by the test itself
#   NAME.state     the registers vorna-cli printed at the end of each run (--state)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build-test}
cli=$build/bin/vorna-cli
rom=$build/demo/s3.rom
[ -x "$cli" ] && [ -f "$rom" ] && [ -x "$build/bin/machine_tests" ] ||
    { echo "no $cli, $rom or machine_tests: build vorna-cli and machine_tests first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh program folder: the ROM, slot 1 empty, slot 2 lines of text.
folder() {
    rm -rf "$work/f"
    mkdir "$work/f"
    cp "$rom" "$work/f/s3.rom"
    head -c 262144 /dev/zero >"$work/f/s1.ram"
    seq -f 'CARD 2 LINE %05g: THE QUICK BROWN FOX' 1 8000 | head -c 262144 >"$work/f/s2.ram"
    printf 'SERIAL INPUT\r\n' >"$work/f/in.txt"
}

# The run's last line (--state: the registers, IMR, ISR, HALT, OFF) goes to NAME.state beside
# the state, so that the test holds the registers as vorna-cli printed them.
run() {
    name=$1
    shift
    "$cli" --folder "$work/f" --turbo --time 2024-05-06T07:08:09 --state --save-state "$work/$name.vst" "$@" \
        >"$here/$name.state" 2>"$work/log"
}

program='10 PRINT "VORNA";
20 GOTO 10
'

folder
run edit --no-save --seconds 6 --type-at 300 --type "${program}LIST
" --key shift@5900+1000 --key a@5950+1000 --si "$work/f/in.txt"

folder
run run --no-save --seconds 6 --type-at 300 --type "${program}RUN
" --si "$work/f/in.txt"

folder
run off --seconds 8 --until-off --type-at 300 --type "$program" --key off@5000
cp "$work/f/vorna.sta" "$here/off.sta"

gzip -9 -n -c "$rom" >"$here/rom.bin.gz"
for name in edit run off; do gzip -9 -n -c "$work/$name.vst" >"$here/$name.vst.gz"; done
VORNA_WRITE_STORED_STATES="$here" "$build/bin/machine_tests" --gtest_filter='Files/StoredDistinctState.*' >/dev/null
ls -l "$here"
