#!/bin/sh
# Tolvane as whole processes beside its peers, in one run on this machine:
#  - a minimal C host (bench/rip_host: one write per delivered chunk) ripping a title of about
#    1.35 GB over two VOB files to a file, beside `dd bs=64k` of the same two files;
#  - `tolvane rip --title 1 -o FILE` beside `dvdbackup -t 1` of the same title, with the page cache
#    warm and, when run as root, cold (dropped before every run): the durable rip (the file synced
#    before its rename) and `--no-sync`, which leaves the writing to the system as dvdbackup does;
#  - `tolvane info` beside `lsdvd` on a disc of 34 titles and 199 cells and on the sample disc
#    with two title sets and their menus;
#  - the peak memory (max RSS) of `tolvane rip` beside that of `dd bs=64k`.
# Rounds interleave the programs (in a rotating order); each figure is the median of the
# per-round ratios. The discs are authored here from generated video (not committed) and kept
# in the work folder for later runs.
# Usage: bench/tool_vs_peers.sh [BUILD]
#   BUILD holds tolvane, libtolvane.so and bench/rip_host (default build/bench).
#   ROUNDS (warm rips, 7), COLD_ROUNDS (5), INFO_ROUNDS (15), BENCH_WORK (work folder);
#   ROWS, the groups of rows to measure (default all of "rip cold info rss").
set -eu
BUILD=${1:-build/bench}
TOOL=$BUILD/tolvane
HOST=$BUILD/bench/rip_host
MODULE=$BUILD/libtolvane.so
WORK=${BENCH_WORK:-build/bench/peers}
ROUNDS=${ROUNDS:-7}
COLD_ROUNDS=${COLD_ROUNDS:-5}
INFO_ROUNDS=${INFO_ROUNDS:-15}
ROWS=${ROWS:-rip cold info rss}
wanted() { case " $ROWS " in *" $1 "*) return 0 ;; esac; return 1; }
for p in ffmpeg dvdauthor dvdbackup lsdvd dd /usr/bin/time; do
  command -v $p >/dev/null || { echo "bench: $p is needed (make bench installs it)" >&2; exit 1; }
done
for f in "$TOOL" "$HOST" "$MODULE"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "bench: $f is missing; build it first" >&2; exit 1; }
done
mkdir -p "$WORK"
SMALL=tests/data/ntsc_disc

# ---------------------------------------------------------------- the discs
# One title of 26 one-minute clips at 7 Mbit/s: about 1.35 GB, which dvdauthor splits into
# VTS_01_1.VOB (1 GB) and VTS_01_2.VOB.
TITLE=$WORK/title
if [ ! -f "$TITLE/VIDEO_TS/VTS_01_2.VOB" ]; then
  echo "authoring a title of 26 minutes (once) ..." >&2
  rm -rf "$TITLE" "$WORK/clip.mpg" "$WORK/title.mpg" "$WORK/list.txt"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
    -target ntsc-dvd -b:v 7000k -maxrate 8000k -bufsize 1835k -aspect 4:3 "$WORK/clip.mpg"
  i=0
  while [ $i -lt 26 ]; do echo "file 'clip.mpg'" >>"$WORK/list.txt"; i=$((i + 1)); done
  ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$WORK/list.txt" -c copy -f dvd \
    "$WORK/title.mpg"
  VIDEO_FORMAT=NTSC dvdauthor -o "$TITLE" -t "$WORK/title.mpg" >"$WORK/author.log" 2>&1
  VIDEO_FORMAT=NTSC dvdauthor -o "$TITLE" -T >>"$WORK/author.log" 2>&1
  rm -f "$WORK/clip.mpg" "$WORK/title.mpg" "$WORK/list.txt"
  [ -f "$TITLE/VIDEO_TS/VTS_01_2.VOB" ] || { echo "bench: one VOB file only" >&2; exit 1; }
fi

# 34 titles of one six-second VOB each, cut into cells of a second with a chapter at each:
# 29 titles of 6 cells and 5 of 5, 199 cells in all.
MANY=$WORK/many
if [ ! -f "$MANY/VIDEO_TS/VTS_01_0.IFO" ]; then
  echo "authoring a disc of 34 titles and 199 cells (once) ..." >&2
  rm -rf "$MANY" "$WORK/many-src"
  mkdir -p "$WORK/many-src"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 6 \
    -target ntsc-dvd -b:v 2000k -g 15 -aspect 4:3 "$WORK/many-src/clip.mpg"
  xml=$WORK/many-src/disc.xml
  echo '<dvdauthor jumppad="no"><vmgm/><titleset><titles>' >"$xml"
  echo '<video format="ntsc" aspect="4:3" resolution="720x480"/>' >>"$xml"
  t=1
  while [ $t -le 34 ]; do
    # dvdauthor makes one VOB of each file name it is given.
    ln -s clip.mpg "$WORK/many-src/t$t.mpg"
    cells=6
    [ $t -gt 29 ] && cells=5
    echo "<pgc><vob file=\"$WORK/many-src/t$t.mpg\">" >>"$xml"
    c=0
    while [ $c -lt $cells ]; do
      end=" end=\"$((c + 1))\""
      [ $c -eq $((cells - 1)) ] && end=""
      echo "<cell start=\"$c\"$end chapter=\"1\"/>" >>"$xml"
      c=$((c + 1))
    done
    echo '</vob></pgc>' >>"$xml"
    t=$((t + 1))
  done
  echo '</titles></titleset></dvdauthor>' >>"$xml"
  VIDEO_FORMAT=NTSC dvdauthor -o "$MANY" -x "$xml" >"$WORK/many-author.log" 2>&1
  rm -rf "$WORK/many-src"
fi
shape=$(lsdvd "$MANY" 2>/dev/null | awk '/^Title:/ {t++; c += $8} END {print t, c}')
[ "$shape" = "34 199" ] || { echo "bench: lsdvd sees titles and cells $shape, not 34 199" >&2; exit 1; }

VTS=$TITLE/VIDEO_TS
size1=$(stat -c %s "$VTS/VTS_01_1.VOB")
size2=$(stat -c %s "$VTS/VTS_01_2.VOB")
title=$("$TOOL" dump "$TITLE" | grep -o '"totalBytes":[0-9]*' | awk -F: '{s += $2} END {print s}')
echo "title 1: $title bytes; VTS_01_1.VOB $size1 + VTS_01_2.VOB $size2 bytes" >&2
[ "$title" -eq $((size1 + size2)) ] || { echo "bench: the title is not the two files" >&2; exit 1; }

# ---------------------------------------------------------------- the programs
now() { date +%s.%N; }
OUT=$WORK/out
run() { # the command; prints its seconds
  rm -rf "$OUT" && mkdir -p "$OUT" && sync
  [ "${COLD:-0}" = 1 ] && echo 3 >/proc/sys/vm/drop_caches
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.4f\n", $2 - $1}'
}
rip_host() { "$HOST" "$MODULE" "$VTS/VIDEO_TS.IFO" 1 1 "$OUT/title.vob"; }
rip_tolvane() { "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet; }
rip_nosync() { "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet --no-sync; }
rip_dd() {
  dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none &&
    dd if="$VTS/VTS_01_2.VOB" of="$OUT/title.vob" bs=64k oflag=append conv=notrunc status=none
}
rip_dvdbackup() { dvdbackup -i "$TITLE" -o "$OUT" -t 1 -n copy; }
INFO_RUNS=20
info_tolvane() {
  i=0
  while [ $i -lt $INFO_RUNS ]; do "$TOOL" info "$DISC"; i=$((i + 1)); done
}
info_lsdvd() {
  i=0
  while [ $i -lt $INFO_RUNS ]; do lsdvd "$DISC"; i=$((i + 1)); done
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
R=$WORK/ratios
rm -rf "$R" && mkdir -p "$R"
ratio() { echo "$1 $2" | awk '{print $1 / $2}' >>"$R/$3"; }

# Rounds of the programs given, each round in an order rotated by one; PAIRS lists the
# ratios as pairs of programs, each kept in a file under $R named after the pair's first.
rounds() { # count, then the programs
  n=$1
  shift
  order="$*"
  round=1
  while [ $round -le "$n" ]; do
    for p in $order; do
      t=$(run $p)
      [ -n "$t" ] || exit 1
      eval "t_$p=$t"
      echo "$t" >>"$R/t_$p"
    done
    set -- $PAIRS
    while [ $# -ge 2 ]; do eval "ratio \$t_$1 \$t_$2 $1"; shift 2; done
    order="$(echo "$order" | cut -d' ' -f2-) $(echo "$order" | cut -d' ' -f1)"
    round=$((round + 1))
  done
}

if wanted rip; then
  # Warm the page cache so every program reads the same cached files.
  cat "$VTS"/VTS_01_*.VOB >/dev/null
  echo "warm rips, $ROUNDS rounds ..." >&2
  PAIRS="rip_host rip_dd rip_tolvane rip_dvdbackup rip_nosync rip_dvdbackup"
  rounds "$ROUNDS" rip_host rip_dd rip_tolvane rip_nosync rip_dvdbackup
fi

cold=""
if wanted cold && [ -w /proc/sys/vm/drop_caches ]; then
  echo "cold rips, $COLD_ROUNDS rounds ..." >&2
  mkdir -p "$R/cold" && R0=$R && R=$R/cold
  PAIRS="rip_tolvane rip_dvdbackup rip_nosync rip_dvdbackup"
  COLD=1
  rounds "$COLD_ROUNDS" rip_tolvane rip_nosync rip_dvdbackup
  COLD=0
  R=$R0
  cold=1
fi
rm -rf "$OUT"

wanted info && echo "info, $INFO_ROUNDS rounds of $INFO_RUNS runs ..." >&2
wanted info && for d in many small; do
  mkdir -p "$R/$d" && R0=$R && R=$R/$d
  if [ $d = many ]; then DISC=$MANY; else DISC=$SMALL; fi
  PAIRS="info_tolvane info_lsdvd"
  rounds "$INFO_ROUNDS" info_tolvane info_lsdvd
  R=$R0
done

# Peak memory: the largest resident set of any process of the copy.
rss() { # the command; prints its max RSS in KiB
  rm -rf "$OUT" && mkdir -p "$OUT"
  /usr/bin/time -f %M -o "$WORK/rss" "$@" >/dev/null 2>&1
  cat "$WORK/rss"
}
i=0
wanted rss || i=3
while [ $i -lt 3 ]; do
  a=$(rss "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet)
  b=$(rss dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none)
  echo "$a $b" | awk '{print ($1 - $2) / 1024}' >>"$R/rss"
  echo "$a" >>"$R/rss_tolvane"
  echo "$b" >>"$R/rss_dd"
  i=$((i + 1))
done
rm -rf "$OUT"

ms() { awk '{printf "%.4f", $1 * 1000 / n}' n="$2" <<EOF
$1
EOF
}
printf 'whole processes, median of the per-round ratios (below 1: Tolvane is faster)\n'
printf '  %-58s %8s  %s\n' "work / reference" "ratio" "medians"
row() { printf '  %-58s %8.3f  %s\n' "$1" "$2" "$3"; }
if wanted rip; then
  row "rip_host, a write per chunk / dd bs=64k ($title bytes)" "$(median <"$R/rip_host")" \
    "$(median <"$R/t_rip_host") s / $(median <"$R/t_rip_dd") s"
  row "tolvane rip --title 1 / dvdbackup -t 1, warm" "$(median <"$R/rip_tolvane")" \
    "$(median <"$R/t_rip_tolvane") s / $(median <"$R/t_rip_dvdbackup") s"
  row "tolvane rip --title 1 --no-sync / dvdbackup -t 1, warm" "$(median <"$R/rip_nosync")" \
    "$(median <"$R/t_rip_nosync") s / $(median <"$R/t_rip_dvdbackup") s"
fi
if [ -n "$cold" ]; then
  row "tolvane rip / dvdbackup, cold page cache" "$(median <"$R/cold/rip_tolvane")" \
    "$(median <"$R/cold/t_rip_tolvane") s / $(median <"$R/cold/t_rip_dvdbackup") s"
  row "tolvane rip --no-sync / dvdbackup, cold page cache" "$(median <"$R/cold/rip_nosync")" \
    "$(median <"$R/cold/t_rip_nosync") s / $(median <"$R/cold/t_rip_dvdbackup") s"
elif wanted cold; then
  printf '  %-58s %8s\n' "cold page cache" "skipped (dropping the cache needs root)"
fi
if wanted info; then
  row "tolvane info / lsdvd, 34 titles, 199 cells" "$(median <"$R/many/info_tolvane")" \
    "$(ms "$(median <"$R/many/t_info_tolvane")" $INFO_RUNS) ms / $(ms "$(median <"$R/many/t_info_lsdvd")" $INFO_RUNS) ms"
  row "tolvane info / lsdvd, 2 title sets with menus" "$(median <"$R/small/info_tolvane")" \
    "$(ms "$(median <"$R/small/t_info_tolvane")" $INFO_RUNS) ms / $(ms "$(median <"$R/small/t_info_lsdvd")" $INFO_RUNS) ms"
fi
if wanted rss; then
  printf '  %-58s %+7.2f MB  %s KiB / %s KiB\n' "peak memory (max RSS) of tolvane rip - dd bs=64k" \
    "$(median <"$R/rss")" "$(median <"$R/rss_tolvane")" "$(median <"$R/rss_dd")"
fi
