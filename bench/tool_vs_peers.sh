#!/bin/sh
# Tolvane as whole processes beside its peers, in one run on this machine:
#  - a minimal C host (bench/rip_host) ripping a title of about 1.35 GB over two VOB files to a
#    file, one write per delivered chunk, beside `dd bs=64k` of the same two files, and the same
#    host gathering the chunks into larger writes (GATHER, the sizes in bytes) beside itself;
#  - `tolvane rip --title 1 -o FILE` beside `dvdbackup -t 1` of the same title, with the page cache
#    warm and, when run as root, cold (dropped before every run): the durable rip (the file synced
#    before its rename) beside dvdbackup followed by a sync of its files and folder, and
#    `--no-sync`, which leaves the writing to the system as dvdbackup does, beside dvdbackup and
#    beside `cat` of the two VOB files into one;
#  - `tolvane info` beside `lsdvd` on a disc of 34 titles and 199 cells and on the sample disc
#    with two title sets and their menus;
#  - the peak memory (max RSS) of `tolvane rip` beside that of `dd bs=64k`.
# Rounds interleave the programs (in a rotating order); each row gives the median of the
# per-round ratios, their quartiles, the rounds, the cores and the load average sampled after
# every round (bench/figures). The discs are authored here from generated video (not committed)
# and kept in the work folder for later runs.
# Usage: bench/tool_vs_peers.sh [BUILD]
#   BUILD holds tolvane, libtolvane.so, bench/rip_host and bench/figures (default build/bench).
#   ROUNDS (warm rips, 7), COLD_ROUNDS (5), INFO_ROUNDS (15), RSS_ROUNDS (5), BENCH_WORK (work
#   folder), GATHER (the rip_host write sizes, "262144 1048576"); ROWS, the groups of
#   rows to measure (default all of "rip gather cold info rss").
set -eu
BUILD=${1:-build/bench}
TOOL=$BUILD/tolvane
HOST=$BUILD/bench/rip_host
FIGURES=$BUILD/bench/figures
MODULE=$BUILD/libtolvane.so
WORK=${BENCH_WORK:-build/bench/peers}
ROUNDS=${ROUNDS:-7}
COLD_ROUNDS=${COLD_ROUNDS:-5}
INFO_ROUNDS=${INFO_ROUNDS:-15}
RSS_ROUNDS=${RSS_ROUNDS:-5}
GATHER=${GATHER:-262144 1048576}
ROWS=${ROWS:-rip gather cold info rss}
wanted() { case " $ROWS " in *" $1 "*) return 0 ;; esac; return 1; }
for p in ffmpeg dvdauthor dvdbackup lsdvd dd cat sync /usr/bin/time; do
  command -v $p >/dev/null || { echo "bench: $p is needed (make bench installs it)" >&2; exit 1; }
done
for f in "$TOOL" "$HOST" "$MODULE" "$FIGURES"; do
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
for n in $GATHER; do
  eval "rip_gather_$n() { \"\$HOST\" \"\$MODULE\" \"\$VTS/VIDEO_TS.IFO\" 1 1 \"\$OUT/title.vob\" $n; }"
done
rip_tolvane() { "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet; }
rip_nosync() { "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet --no-sync; }
rip_dd() {
  dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none &&
    dd if="$VTS/VTS_01_2.VOB" of="$OUT/title.vob" bs=64k oflag=append conv=notrunc status=none
}
rip_cat() { cat "$VTS/VTS_01_1.VOB" "$VTS/VTS_01_2.VOB" >"$OUT/title.vob"; }
rip_dvdbackup() { dvdbackup -i "$TITLE" -o "$OUT" -t 1 -n copy; }
# What the durable rip promises, done after dvdbackup: its files and their folder on the disc.
rip_dvdbackup_sync() {
  rip_dvdbackup && sync "$OUT"/copy/VIDEO_TS/*.VOB "$OUT/copy/VIDEO_TS"
}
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
load() { cut -d' ' -f1 /proc/loadavg; }

# Rounds of the programs given, each round in an order rotated by one, into the folder $R/GROUP:
# the seconds of each program in t_PROGRAM, the load average after each round in "load", and
# for each pair of programs in PAIRS ("a b c d": a/b and c/d) the per-round ratios in a-b.
rounds() { # group, count, then the programs
  G=$R/$1
  n=$2
  shift 2
  mkdir -p "$G"
  order="$*"
  round=1
  while [ $round -le "$n" ]; do
    for p in $order; do
      t=$(run $p)
      [ -n "$t" ] || exit 1
      eval "t_$p=$t"
      echo "$t" >>"$G/t_$p"
    done
    set -- $PAIRS
    while [ $# -ge 2 ]; do
      eval "echo \$t_$1 \$t_$2" | awk '{print $1 / $2}' >>"$G/$1-$2"
      shift 2
    done
    load >>"$G/load"
    order="$(echo "$order" | cut -d' ' -f2-) $(echo "$order" | cut -d' ' -f1)"
    round=$((round + 1))
  done
}

started=$(date +%s)
if wanted rip || wanted gather; then
  # Warm the page cache so every program reads the same cached files.
  cat "$VTS"/VTS_01_*.VOB >/dev/null
fi
if wanted rip; then
  echo "warm rips, $ROUNDS rounds ..." >&2
  PAIRS="rip_host rip_dd rip_tolvane rip_dvdbackup_sync rip_nosync rip_dvdbackup rip_nosync rip_cat"
  rounds rip "$ROUNDS" rip_host rip_dd rip_tolvane rip_dvdbackup_sync rip_nosync rip_dvdbackup rip_cat
fi
if wanted gather; then
  echo "gathered writes, $ROUNDS rounds ..." >&2
  PAIRS=""
  programs=rip_host
  for n in $GATHER; do
    PAIRS="$PAIRS rip_gather_$n rip_host"
    programs="$programs rip_gather_$n"
  done
  rounds gather "$ROUNDS" $programs
fi

cold=""
if wanted cold && [ -w /proc/sys/vm/drop_caches ]; then
  echo "cold rips, $COLD_ROUNDS rounds ..." >&2
  PAIRS="rip_tolvane rip_dvdbackup_sync rip_nosync rip_dvdbackup"
  COLD=1
  rounds cold "$COLD_ROUNDS" rip_tolvane rip_dvdbackup_sync rip_nosync rip_dvdbackup
  COLD=0
  cold=1
fi
rm -rf "$OUT"

wanted info && echo "info, $INFO_ROUNDS rounds of $INFO_RUNS runs ..." >&2
wanted info && for d in many small; do
  if [ $d = many ]; then DISC=$MANY; else DISC=$SMALL; fi
  PAIRS="info_tolvane info_lsdvd"
  rounds $d "$INFO_ROUNDS" info_tolvane info_lsdvd
done

# Peak memory: the largest resident set of any process of the copy, in rounds of the two.
rss() { # the command; prints its max RSS in KiB
  rm -rf "$OUT" && mkdir -p "$OUT"
  /usr/bin/time -f %M -o "$WORK/rss" "$@" >/dev/null 2>&1
  cat "$WORK/rss"
}
if wanted rss; then
  echo "peak memory, $RSS_ROUNDS rounds ..." >&2
  mkdir -p "$R/rss"
  i=0
  while [ $i -lt "$RSS_ROUNDS" ]; do
    a=$(rss "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet)
    b=$(rss dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none)
    echo "$a $b" | awk '{print ($1 - $2) / 1024}' >>"$R/rss/tolvane-dd"
    echo "$a" >>"$R/rss/t_tolvane"
    echo "$b" >>"$R/rss/t_dd"
    load >>"$R/rss/load"
    i=$((i + 1))
  done
  rm -rf "$OUT"
fi

# ---------------------------------------------------------------- the rows
# row GROUP A B GOAL LABEL [UNIT]: the ratios A/B of the group's rounds, with the medians of
# what was measured (seconds; per run for info; KiB for memory).
row() {
  g=$R/$1
  case $1 in
    many | small)
      detail="$(median <"$g/t_$2" | awk '{printf "%.2f", $1 * 1000 / n}' n=$INFO_RUNS) ms / $(
        median <"$g/t_$3" | awk '{printf "%.2f", $1 * 1000 / n}' n=$INFO_RUNS) ms" ;;
    rss) detail="$(median <"$g/t_$2") KiB / $(median <"$g/t_$3") KiB" ;;
    *) detail="$(median <"$g/t_$2" | awk '{printf "%.3f", $1}') s / $(
        median <"$g/t_$3" | awk '{printf "%.3f", $1}') s" ;;
  esac
  "$FIGURES" row --unit "${6:-}" --detail "$detail" "$5" "$4" "$g/$2-$3" "$g/load"
}
printf '\nwhole processes; per round, the time of the first over the second (below 1: the first is faster)\n'
"$FIGURES" header
if wanted rip; then
  row rip rip_host rip_dd "<= 1.00" "rip_host (a write per chunk) / dd bs=64k"
  row rip rip_tolvane rip_dvdbackup_sync "<= 0.95" "tolvane rip / dvdbackup -t 1 + sync, warm"
  row rip rip_nosync rip_dvdbackup "<= 0.95" "tolvane rip --no-sync / dvdbackup -t 1, warm"
  row rip rip_nosync rip_cat "<= 1.20" "tolvane rip --no-sync / cat of the VOBs, warm"
fi
if wanted gather; then
  for n in $GATHER; do
    row gather rip_gather_$n rip_host "-" "rip_host, writes of $((n / 1024)) KiB / a write per chunk"
  done
fi
if [ -n "$cold" ]; then
  row cold rip_tolvane rip_dvdbackup_sync "<= 0.95" "tolvane rip / dvdbackup -t 1 + sync, cold"
  row cold rip_nosync rip_dvdbackup "<= 0.95" "tolvane rip --no-sync / dvdbackup -t 1, cold"
elif wanted cold; then
  printf '  %-58s %s\n' "cold page cache" "skipped (dropping the cache needs root)"
fi
if wanted info; then
  row many info_tolvane info_lsdvd "<= 1.10" "tolvane info / lsdvd, 34 titles, 199 cells"
  row small info_tolvane info_lsdvd "<= 1.50" "tolvane info / lsdvd, 2 title sets with menus"
fi
if wanted rss; then
  row rss tolvane dd "<= 2" "peak memory (max RSS), tolvane rip - dd bs=64k" " MB"
fi
echo "($(($(date +%s) - started)) s)"
