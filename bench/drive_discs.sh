#!/bin/sh
# The discs of the drive benchmark as images, authored once and kept in the work folder:
#  many.iso   34 titles of one six-second VOB each, 199 cells (as bench/tool_vs_peers.sh
#             authors it; its folder is reused when that benchmark made it);
#  title.iso  one title set of one 26-minute title, about 1.35 GB over two VOB files;
#  ninety.iso 99 titles of 20 cells each in one title set.
# Usage: bench/drive_discs.sh WORK   (prints nothing; the images are WORK/*.iso)
set -eu
WORK=$1
mkdir -p "$WORK"
clip() { # seconds, bitrate, file
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$1" \
    -target ntsc-dvd -b:v "$2" -g 15 -aspect 4:3 "$3"
}
# A disc of TITLES titles of one clip each, the clip of SECONDS cut into CELLS cells (CELLS_LAST
# for the titles after LAST_FULL), in folder $1.
author_titles() { # folder, titles, cells, titles with those cells, cells of the rest, seconds
  dir=$1 titles=$2 cells=$3 full=$4 rest=$5 seconds=$6
  src=$dir-src
  rm -rf "$dir" "$src" && mkdir -p "$src"
  clip "$seconds" 2000k "$src/clip.mpg"
  xml=$src/disc.xml
  step=$(awk "BEGIN {print $seconds / $cells}")
  echo '<dvdauthor jumppad="no"><vmgm/><titleset><titles>' >"$xml"
  echo '<video format="ntsc" aspect="4:3" resolution="720x480"/>' >>"$xml"
  t=1
  while [ $t -le "$titles" ]; do
    # dvdauthor makes one VOB of each file name it is given.
    ln -s clip.mpg "$src/t$t.mpg"
    n=$cells
    [ $t -gt "$full" ] && n=$rest
    echo "<pgc><vob file=\"$src/t$t.mpg\">" >>"$xml"
    c=0
    while [ $c -lt $n ]; do
      start=$(awk "BEGIN {print $c * $step}")
      end=" end=\"$(awk "BEGIN {print ($c + 1) * $step}")\""
      [ $c -eq $((n - 1)) ] && end=""
      echo "<cell start=\"$start\"$end chapter=\"1\"/>" >>"$xml"
      c=$((c + 1))
    done
    echo '</vob></pgc>' >>"$xml"
    t=$((t + 1))
  done
  echo '</titles></titleset></dvdauthor>' >>"$xml"
  VIDEO_FORMAT=NTSC dvdauthor -o "$dir" -x "$xml" >"$dir.log" 2>&1
  rm -rf "$src"
}
image() { # folder, image
  [ -f "$2" ] && return 0
  genisoimage -quiet -dvd-video -udf -V DRIVE_BENCH -o "$2.part" "$1" && mv "$2.part" "$2"
}

[ -f "$WORK/many/VIDEO_TS/VTS_01_0.IFO" ] || author_titles "$WORK/many" 34 6 29 5 6
image "$WORK/many" "$WORK/many.iso"

if [ ! -f "$WORK/title/VIDEO_TS/VTS_01_2.VOB" ]; then
  rm -rf "$WORK/title" && mkdir -p "$WORK/title-src"
  clip 60 7000k "$WORK/title-src/clip.mpg"
  i=0
  while [ $i -lt 26 ]; do echo "file 'clip.mpg'" >>"$WORK/title-src/list.txt"; i=$((i + 1)); done
  ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$WORK/title-src/list.txt" -c copy \
    -f dvd "$WORK/title-src/title.mpg"
  VIDEO_FORMAT=NTSC dvdauthor -o "$WORK/title" -t "$WORK/title-src/title.mpg" >"$WORK/title.log" 2>&1
  VIDEO_FORMAT=NTSC dvdauthor -o "$WORK/title" -T >>"$WORK/title.log" 2>&1
  rm -rf "$WORK/title-src"
fi
image "$WORK/title" "$WORK/title.iso"

[ -f "$WORK/ninety/VIDEO_TS/VTS_01_0.IFO" ] || author_titles "$WORK/ninety" 99 20 99 20 10
image "$WORK/ninety" "$WORK/ninety.iso"
