#!/bin/sh
# Opening and walking a disc as a whole process, beside lsdvd on the same disc, in
# interleaved rounds; prints a row of figures (bench/figures): the per-round time ratios
# open_host / lsdvd, their median and quartiles.
#   compare_open.sh OPEN_HOST MODULE DISC_FOLDER [ROUNDS]
# FIGURES names bench/figures (default: beside OPEN_HOST); LSDVD_ARGS are given to lsdvd.
set -e
host="$1"; module="$2"; disc="$3"; rounds="${4:-30}"
figures=${FIGURES:-$(dirname "$host")/figures}
now() { date +%s%N; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
while [ $i -lt "$rounds" ]; do
  t0=$(now); "$host" "$module" "$disc/VIDEO_TS.IFO" >/dev/null; t1=$(now)
  lsdvd ${LSDVD_ARGS:-} "$disc" >/dev/null 2>&1 || true; t2=$(now)
  echo "$t0 $t1 $t2" | awk '{print ($2 - $1) / ($3 - $2)}' >>"$work/ratios"
  cut -d' ' -f1 /proc/loadavg >>"$work/load"
  i=$((i + 1))
done
"$figures" row "open_host / lsdvd${LSDVD_ARGS:+ $LSDVD_ARGS}, $(basename "$(dirname "$disc")")" "-" \
  "$work/ratios" "$work/load"
