#!/bin/sh
# Runs a test program with its Unix standard error in a file, named to it in
# KESTROVE_TEST_STDERR as a Windows path, and copies the file to standard
# error afterwards. Wine prints its debug channels there, for the program and
# for every Wine process it starts; no Windows handle reads them back, a file
# does.
set -u
log=$(mktemp)
rc=0
KESTROVE_TEST_STDERR="Z:$(printf %s "$log" | tr / '\\')" "$@" 2>"$log" || rc=$?
cat "$log" >&2
rm -f "$log"
exit $rc
