#!/bin/sh
# A test of a Windows build that this machine cannot run: says why, with the exit status
# that ctest counts as skipped.
printf 'skipped: %s\n' "$1"
exit 77
