#!/bin/sh
# tolvane as a whole process beside its peers, in one run on this machine:
#  - `tolvane rip --title` of a title of at least 1 GiB over two VOB files, beside `dd bs=64k`
#    of the same bytes and `dvdbackup -t` of the same title, all writing a file; `cat` to a file
#    is shown as the limit (the kernel copies with copy_file_range; no read-and-callback design
#    gets there);
#  - `tolvane info` beside `lsdvd` on the sample discs.
# Rounds interleave the programs (in a rotating order); each figure is the median of the
# per-round ratios. The disc is authored here from generated video (not committed) and kept
# in the work folder for later runs.
# Usage: bench/tool_vs_peers.sh [TOOL]   (ROUNDS=n, BENCH_WORK=folder)
set -eu
TOOL=${1:-build/linux/tolvane}
WORK=${BENCH_WORK:-build/bench/tool}
ROUNDS=${ROUNDS:-5}
COPIES=${COPIES:-24}
for p in ffmpeg dvdauthor dvdbackup lsdvd; do
  command -v $p >/dev/null || { echo "bench: $p is needed (Debian package $p)" >&2; exit 1; }
done
mkdir -p "$WORK"
DISC=$WORK/disc
VTS=$DISC/VIDEO_TS

if [ ! -f "$VTS/VTS_01_2.VOB" ]; then
  echo "authoring a title of $COPIES minutes (once) ..." >&2
  rm -rf "$DISC" "$WORK/clip.mpg" "$WORK/title.mpg" "$WORK/list.txt"
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
    -target ntsc-dvd -b:v 7000k -maxrate 8000k -bufsize 1835k -aspect 4:3 "$WORK/clip.mpg"
  i=0
  while [ $i -lt "$COPIES" ]; do echo "file 'clip.mpg'" >>"$WORK/list.txt"; i=$((i + 1)); done
  ffmpeg -loglevel error -y -f concat -safe 0 -i "$WORK/list.txt" -c copy -f dvd "$WORK/title.mpg"
  VIDEO_FORMAT=NTSC dvdauthor -o "$DISC" -t "$WORK/title.mpg" >"$WORK/author.log" 2>&1
  VIDEO_FORMAT=NTSC dvdauthor -o "$DISC" -T >>"$WORK/author.log" 2>&1
  rm -f "$WORK/clip.mpg" "$WORK/title.mpg" "$WORK/list.txt"
  [ -f "$VTS/VTS_01_2.VOB" ] || { echo "bench: authoring gave one VOB file only" >&2; exit 1; }
fi

size1=$(stat -c %s "$VTS/VTS_01_1.VOB")
size2=$(stat -c %s "$VTS/VTS_01_2.VOB")
title=$("$TOOL" dump "$DISC" | grep -o '"totalBytes":[0-9]*' | awk -F: '{s += $2} END {print s}')
echo "title 1: $title bytes; VTS_01_1.VOB $size1 + VTS_01_2.VOB $size2 bytes" >&2
[ "$title" -eq $((size1 + size2)) ] || { echo "bench: the title is not the two files" >&2; exit 1; }
[ "$title" -ge 1073741824 ] || { echo "bench: the title is under 1 GiB" >&2; exit 1; }

now() { date +%s.%N; }
OUT=$WORK/out
run() { # name, then the command; prints seconds
  rm -rf "$OUT" && mkdir -p "$OUT" && sync
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.4f\n", $2 - $1}'
}
rip_tolvane() { "$TOOL" rip "$DISC" --title 1 -o "$OUT/title.vob" --quiet; }
rip_dd() {
  dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none &&
    dd if="$VTS/VTS_01_2.VOB" of="$OUT/title.vob" bs=64k oflag=append conv=notrunc status=none
}
rip_dvdbackup() { dvdbackup -i "$DISC" -o "$OUT" -t 1 -n copy; }
rip_cat() { cat "$VTS/VTS_01_1.VOB" "$VTS/VTS_01_2.VOB" >"$OUT/title.vob"; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Warm the page cache so every program reads the same cached files.
cat "$VTS"/VTS_01_*.VOB >/dev/null
R=$WORK/ratios
rm -rf "$R" && mkdir -p "$R"
round=1
while [ $round -le "$ROUNDS" ]; do
  case $((round % 4)) in
    0) order="tolvane dd dvdbackup cat" ;;
    1) order="dd dvdbackup cat tolvane" ;;
    2) order="dvdbackup cat tolvane dd" ;;
    *) order="cat tolvane dd dvdbackup" ;;
  esac
  for p in $order; do eval "t_$p=\$(run rip_$p)"; done
  echo "round $round: tolvane $t_tolvane s, dd $t_dd s, dvdbackup $t_dvdbackup s, cat $t_cat s" >&2
  echo "$t_tolvane $t_dd" | awk '{print $1 / $2}' >>"$R/dd"
  echo "$t_tolvane $t_dvdbackup" | awk '{print $1 / $2}' >>"$R/dvdbackup"
  echo "$t_tolvane $t_cat" | awk '{print $1 / $2}' >>"$R/cat"
  round=$((round + 1))
done
rm -rf "$OUT"

# info beside lsdvd: whole processes on the two sample discs, many per round.
N=${INFO_RUNS:-40}
info_tolvane() {
  i=0
  while [ $i -lt "$N" ]; do
    "$TOOL" info tests/data/ntsc_disc && "$TOOL" info tests/data/pal_disc
    i=$((i + 1))
  done
}
info_lsdvd() {
  i=0
  while [ $i -lt "$N" ]; do
    lsdvd -x tests/data/ntsc_disc && lsdvd -x tests/data/pal_disc
    i=$((i + 1))
  done
}
round=1
while [ $round -le "$ROUNDS" ]; do
  if [ $((round % 2)) -eq 1 ]; then
    a=$(run info_tolvane); b=$(run info_lsdvd)
  else
    b=$(run info_lsdvd); a=$(run info_tolvane)
  fi
  echo "$a $b" | awk '{print $1 / $2}' >>"$R/lsdvd"
  round=$((round + 1))
done

printf 'time ratios, median of %s rounds (below 1: tolvane is faster)\n' "$ROUNDS"
row() { printf '  %-44s %.3f\n' "$1" "$2"; }
row "rip --title ($title bytes) / dd bs=64k" "$(median <"$R/dd")"
row "rip --title / dvdbackup -t" "$(median <"$R/dvdbackup")"
row "rip --title / cat (copy_file_range limit)" "$(median <"$R/cat")"
row "info / lsdvd -x (sample discs)" "$(median <"$R/lsdvd")"
