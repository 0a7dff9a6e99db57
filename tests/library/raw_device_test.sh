#!/bin/sh
# Runs the disc test under Wine with an image as the raw device \\.\Q:: the
# prefix's dosdevices entry "q::" is linked to the image for the run.
# Usage: raw_device_test.sh PREFIX TEST_EXE IMAGE DISC
set -e
prefix="$1" exe="$2" image="$3" disc="$4"
here=$(cd "$(dirname "$0")" && pwd)
link="$prefix/dosdevices/q::"
mkdir -p "$prefix/dosdevices"
ln -sfn "$image" "$link"
trap 'rm -f "$link"' EXIT
TOLVANE_TEST_RAW_DEVICE='\\.\Q:' TOLVANE_TEST_RAW_DEVICE_DISC="$disc" \
  "$here/../../cmake/wine-run.sh" "$prefix" "$exe" --gtest_filter='*RawDevice*'
