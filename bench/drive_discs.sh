#!/bin/sh
# The discs of the drive benchmark as images, authored once and kept in the work folder
# (bench/discs.sh authors their folders, which bench/tool_vs_peers.sh shares):
#  many.iso   34 titles of one six-second VOB each, 199 cells;
#  title.iso  one title set of one 26-minute title, about 1.35 GB over two VOB files;
#  ninety.iso 99 titles of 20 cells each in one title set;
#  sets.iso   12 title sets of 2 titles each.
# Usage: bench/drive_discs.sh WORK   (prints nothing; the images are WORK/*.iso)
set -eu
WORK=$1
. "$(dirname "$0")/discs.sh"
mkdir -p "$WORK"
image() { # folder, image
  [ -f "$2" ] && return 0
  genisoimage -quiet -dvd-video -udf -V DRIVE_BENCH -o "$2.part" "$1" && mv "$2.part" "$2"
}
many_disc "$WORK"
image "$WORK/many" "$WORK/many.iso"
title_disc "$WORK"
image "$WORK/title" "$WORK/title.iso"
ninety_disc "$WORK"
image "$WORK/ninety" "$WORK/ninety.iso"
sets_disc "$WORK"
image "$WORK/sets" "$WORK/sets.iso"
