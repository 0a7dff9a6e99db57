#!/bin/sh
# Opening and walking a disc as a whole process, beside lsdvd on the same disc,
# interleaved; prints the median of the per-round time ratios (open_host / lsdvd).
#   compare_open.sh OPEN_HOST MODULE DISC_FOLDER [ROUNDS]
set -e
host="$1"; module="$2"; disc="$3"; rounds="${4:-30}"
now() { date +%s%N; }
ratios=""
i=0
while [ $i -lt "$rounds" ]; do
  t0=$(now); "$host" "$module" "$disc/VIDEO_TS.IFO" >/dev/null; t1=$(now)
  lsdvd $LSDVD_ARGS "$disc" >/dev/null 2>&1 || true; t2=$(now)
  ratios="$ratios $(( (t1 - t0) * 1000 / (t2 - t1) ))"
  i=$((i + 1))
done
median=$(printf '%s\n' $ratios | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "open+walk vs lsdvd ${LSDVD_ARGS} on $(basename "$(dirname "$disc")"): median time ratio $(awk "BEGIN {printf \"%.3f\", $median/1000}") over $rounds rounds"
