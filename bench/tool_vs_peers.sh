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
# Each row times two programs against each other (bench/interleave): in every round each runs
# a few times, alternating with the other (A B B A ...), and the round's figure is the ratio
# of their median times, which a run preempted by a busy machine moves little. A row gives
# the median of the rounds' ratios, their quartiles, the rounds, the cores and the load
# average sampled after every round (bench/figures). The tool and its modules are timed from
# copies in the work folder, written in one piece as an installation writes them (the
# linker's own output starts measurably slower, from the page cache it leaves). The discs are
# authored by bench/discs.sh.
# Usage: bench/tool_vs_peers.sh [BUILD]
#   BUILD holds tolvane, libtolvane.so, SORVAT.dll and bench/{rip_host,figures,interleave}
#   (default build/bench). ROUNDS (warm rips, 9), RIP_RUNS (runs of each program in a round of
#   rips, 2), COLD_ROUNDS (5), INFO_ROUNDS (15), INFO_RUNS (runs in a round of info, 20),
#   RSS_ROUNDS (5), BENCH_WORK (work folder), GATHER (the rip_host write sizes,
#   "262144 1048576"), BENCH_CPUS (cores to keep the timed programs on, as taskset -c takes
#   them; none by default); ROWS, the groups of rows to measure (default all of
#   "rip gather cold info rss").
set -eu
BUILD=${1:-build/bench}
HOST=$BUILD/bench/rip_host
FIGURES=$BUILD/bench/figures
INTERLEAVE=$BUILD/bench/interleave
WORK=${BENCH_WORK:-build/bench/peers}
ROUNDS=${ROUNDS:-9}
RIP_RUNS=${RIP_RUNS:-2}
COLD_ROUNDS=${COLD_ROUNDS:-5}
INFO_ROUNDS=${INFO_ROUNDS:-15}
INFO_RUNS=${INFO_RUNS:-20}
RSS_ROUNDS=${RSS_ROUNDS:-5}
GATHER=${GATHER:-262144 1048576}
ROWS=${ROWS:-rip gather cold info rss}
wanted() { case " $ROWS " in *" $1 "*) return 0 ;; esac; return 1; }
for p in ffmpeg dvdauthor dvdbackup lsdvd dd cat sync /usr/bin/time; do
  command -v $p >/dev/null || { echo "bench: $p is needed (make bench installs it)" >&2; exit 1; }
done
for f in "$BUILD/tolvane" "$BUILD/libtolvane.so" "$BUILD/SORVAT.dll" "$HOST" "$FIGURES" \
  "$INTERLEAVE"; do
  [ -f "$f" ] || { echo "bench: $f is missing; build it first" >&2; exit 1; }
done
PIN=""
if [ -n "${BENCH_CPUS:-}" ]; then
  command -v taskset >/dev/null || { echo "bench: BENCH_CPUS needs taskset" >&2; exit 1; }
  PIN="taskset -c $BENCH_CPUS"
fi
mkdir -p "$WORK"
# The programs as installed: the tool with its modules beside it, each file written anew.
PROGRAMS=$WORK/programs
rm -rf "$PROGRAMS" && mkdir -p "$PROGRAMS"
cp "$BUILD/tolvane" "$BUILD/libtolvane.so" "$BUILD/SORVAT.dll" "$PROGRAMS/"
TOOL=$PROGRAMS/tolvane
MODULE=$PROGRAMS/libtolvane.so
SMALL=tests/data/ntsc_disc
# ---------------------------------------------------------------- the discs
. "$(dirname "$0")/discs.sh"
title_disc "$WORK"
TITLE=$WORK/title
many_disc "$WORK"
MANY=$WORK/many
shape=$(lsdvd "$MANY" 2>/dev/null | awk '/^Title:/ {t++; c += $8} END {print t, c}')
[ "$shape" = "34 199" ] || { echo "bench: lsdvd sees titles and cells $shape, not 34 199" >&2; exit 1; }

VTS=$TITLE/VIDEO_TS
size1=$(stat -c %s "$VTS/VTS_01_1.VOB")
size2=$(stat -c %s "$VTS/VTS_01_2.VOB")
title=$("$TOOL" dump "$TITLE" | grep -o '"totalBytes":[0-9]*' | awk -F: '{s += $2} END {print s}')
echo "title 1: $title bytes; VTS_01_1.VOB $size1 + VTS_01_2.VOB $size2 bytes" >&2
[ "$title" -eq $((size1 + size2)) ] || { echo "bench: the title is not the two files" >&2; exit 1; }

# ---------------------------------------------------------------- the programs
OUT=$WORK/out
# A word for sh, quoted.
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# What each rip runs, as a command line for sh.
rip_host="$(q "$HOST") $(q "$MODULE") $(q "$VTS/VIDEO_TS.IFO") 1 1 $(q "$OUT/title.vob")"
for n in $GATHER; do eval "rip_gather_$n=\"\$rip_host $n\""; done
rip_tolvane="$(q "$TOOL") rip $(q "$TITLE") --title 1 -o $(q "$OUT/title.vob") --quiet"
rip_nosync="$rip_tolvane --no-sync"
rip_dd="dd if=$(q "$VTS/VTS_01_1.VOB") of=$(q "$OUT/title.vob") bs=64k status=none &&
  dd if=$(q "$VTS/VTS_01_2.VOB") of=$(q "$OUT/title.vob") bs=64k oflag=append conv=notrunc status=none"
rip_cat="cat $(q "$VTS/VTS_01_1.VOB") $(q "$VTS/VTS_01_2.VOB") >$(q "$OUT/title.vob")"
rip_dvdbackup="dvdbackup -i $(q "$TITLE") -o $(q "$OUT") -t 1 -n copy"
# What the durable rip promises, done after dvdbackup: its files and their folder on the disc.
rip_dvdbackup_sync="$rip_dvdbackup && sync $(q "$OUT")/copy/VIDEO_TS/*.VOB $(q "$OUT/copy/VIDEO_TS")"
# Before every timed rip, untimed: an empty output folder and nothing left to write back.
fresh="rm -rf $(q "$OUT") && mkdir -p $(q "$OUT") && sync"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
R=$WORK/ratios
rm -rf "$R" && mkdir -p "$R"
load() { cut -d' ' -f1 /proc/loadavg; }

# pair GROUP A B: rounds of the rips A and B (the variables above) against each other, into
# the folder $R/GROUP.A.B (COLD=1: with the page cache dropped before every run).
pair() {
  mkdir -p "$R/$1.$2.$3"
  before=$fresh
  [ "${COLD:-0}" = 1 ] && before="$fresh && echo 3 >/proc/sys/vm/drop_caches"
  eval "a=\$$2 b=\$$3"
  $PIN "$INTERLEAVE" --rounds "$rounds" --runs "$RIP_RUNS" --before "$before" "$R/$1.$2.$3" "$2" "$3" \
    -- sh -c "$a" -- sh -c "$b" || { echo "bench: $2 against $3 failed" >&2; exit 1; }
}

started=$(date +%s)
if wanted rip || wanted gather; then
  # Warm the page cache so every program reads the same cached files.
  cat "$VTS"/VTS_01_*.VOB >/dev/null
fi
rounds=$ROUNDS
if wanted rip; then
  echo "warm rips, $ROUNDS rounds of $RIP_RUNS runs of each ..." >&2
  pair rip rip_host rip_dd
  pair rip rip_tolvane rip_dvdbackup_sync
  pair rip rip_nosync rip_dvdbackup
  pair rip rip_nosync rip_cat
fi
if wanted gather; then
  echo "gathered writes, $ROUNDS rounds of $RIP_RUNS runs of each ..." >&2
  for n in $GATHER; do pair gather "rip_gather_$n" rip_host; done
fi

cold=""
if wanted cold && [ -w /proc/sys/vm/drop_caches ]; then
  echo "cold rips, $COLD_ROUNDS rounds of $RIP_RUNS runs of each ..." >&2
  rounds=$COLD_ROUNDS
  COLD=1
  pair cold rip_tolvane rip_dvdbackup_sync
  pair cold rip_nosync rip_dvdbackup
  COLD=0
  cold=1
fi
rm -rf "$OUT"

wanted info && echo "info, $INFO_ROUNDS rounds of $INFO_RUNS runs of each ..." >&2
wanted info && for d in many small; do
  if [ $d = many ]; then DISC=$MANY; else DISC=$SMALL; fi
  mkdir -p "$R/$d.info_tolvane.info_lsdvd"
  $PIN "$INTERLEAVE" --rounds "$INFO_ROUNDS" --runs "$INFO_RUNS" "$R/$d.info_tolvane.info_lsdvd" \
    info_tolvane info_lsdvd \
    -- "$TOOL" info "$DISC" -- lsdvd "$DISC" || { echo "bench: info against lsdvd failed" >&2; exit 1; }
done

# Peak memory: the largest resident set of any process of the copy, in rounds of the two.
rss() { # the command; prints its max RSS in KiB
  rm -rf "$OUT" && mkdir -p "$OUT"
  /usr/bin/time -f %M -o "$WORK/rss" "$@" >/dev/null 2>&1
  cat "$WORK/rss"
}
if wanted rss; then
  echo "peak memory, $RSS_ROUNDS rounds ..." >&2
  g=$R/rss.tolvane.dd
  mkdir -p "$g"
  i=0
  while [ $i -lt "$RSS_ROUNDS" ]; do
    a=$(rss "$TOOL" rip "$TITLE" --title 1 -o "$OUT/title.vob" --quiet)
    b=$(rss dd if="$VTS/VTS_01_1.VOB" of="$OUT/title.vob" bs=64k status=none)
    echo "$a $b" | awk '{print ($1 - $2) / 1024}' >>"$g/tolvane-dd"
    echo "$a" >>"$g/t_tolvane"
    echo "$b" >>"$g/t_dd"
    load >>"$g/load"
    i=$((i + 1))
  done
  rm -rf "$OUT"
fi

# ---------------------------------------------------------------- the rows
# row GROUP A B GOAL LABEL [UNIT]: the ratios A/B of the group's rounds, with the medians of
# what was measured (seconds; KiB for memory).
row() {
  g=$R/$1.$2.$3
  case $1 in
    many | small)
      detail="$(median <"$g/t_$2" | awk '{printf "%.2f", $1 * 1000}') ms / $(
        median <"$g/t_$3" | awk '{printf "%.2f", $1 * 1000}') ms" ;;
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
