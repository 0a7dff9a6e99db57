# The discs of the benchmarks, authored from generated video (nothing of them is committed),
# each once, and kept in the work folder for later runs. Sourced by bench/tool_vs_peers.sh
# and bench/drive_discs.sh, which share the folders:
#   title_disc WORK    WORK/title: one title of 26 one-minute clips at 7 Mbit/s, about
#                      1.35 GB, which dvdauthor splits into VTS_01_1.VOB (1 GB) and VTS_01_2.VOB;
#   many_disc WORK     WORK/many: 34 titles of one six-second VOB each, cut into cells of a
#                      second with a chapter at each: 29 titles of 6 cells and 5 of 5, 199 cells;
#   ninety_disc WORK   WORK/ninety: 99 titles of 20 cells each in one title set;
#   sets_disc WORK     WORK/sets: 12 title sets of 2 titles each, one six-second VOB of 6 cells
#                      a title.

# An NTSC clip of SECONDS of test pattern and tone at BITRATE, with what else ffmpeg is given.
disc_clip() { # seconds, bitrate, file, more options of ffmpeg
  seconds=$1 bitrate=$2 file=$3
  shift 3
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" \
    -target ntsc-dvd -b:v "$bitrate" "$@" -aspect 4:3 "$file"
}

title_disc() { # work folder
  dir=$1/title src=$1/title-src
  [ -f "$dir/VIDEO_TS/VTS_01_2.VOB" ] && return 0
  echo "authoring a title of 26 minutes (once) ..." >&2
  rm -rf "$dir" "$src" && mkdir -p "$src"
  disc_clip 60 7000k "$src/clip.mpg" -maxrate 8000k -bufsize 1835k
  i=0
  while [ $i -lt 26 ]; do echo "file 'clip.mpg'" >>"$src/list.txt"; i=$((i + 1)); done
  ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$src/list.txt" -c copy -f dvd \
    "$src/title.mpg"
  VIDEO_FORMAT=NTSC dvdauthor -o "$dir" -t "$src/title.mpg" >"$1/title.log" 2>&1
  VIDEO_FORMAT=NTSC dvdauthor -o "$dir" -T >>"$1/title.log" 2>&1
  rm -rf "$src"
  [ -f "$dir/VIDEO_TS/VTS_01_2.VOB" ] || { echo "bench: one VOB file only" >&2; return 1; }
}

# A disc of TITLES titles in one title set, each of one clip of SECONDS cut into CELLS cells
# (REST cells for the titles after the first FULL), a chapter at each cell.
disc_titles() { # folder, titles, cells, titles with those cells, cells of the rest, seconds
  dir=$1 titles=$2 cells=$3 full=$4 rest=$5 seconds=$6
  src=$dir-src
  rm -rf "$dir" "$src" && mkdir -p "$src"
  disc_clip "$seconds" 2000k "$src/clip.mpg" -g 15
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

many_disc() { # work folder
  [ -f "$1/many/VIDEO_TS/VTS_01_0.IFO" ] && return 0
  echo "authoring a disc of 34 titles and 199 cells (once) ..." >&2
  disc_titles "$1/many" 34 6 29 5 6
}

ninety_disc() { # work folder
  [ -f "$1/ninety/VIDEO_TS/VTS_01_0.IFO" ] && return 0
  echo "authoring a disc of 99 titles of 20 cells (once) ..." >&2
  disc_titles "$1/ninety" 99 20 99 20 10
}

sets_disc() { # work folder
  dir=$1/sets src=$1/sets-src
  [ -f "$dir/VIDEO_TS/VTS_12_0.IFO" ] && return 0
  echo "authoring a disc of 12 title sets (once) ..." >&2
  rm -rf "$dir" "$src" && mkdir -p "$src"
  disc_clip 6 2000k "$src/clip.mpg" -g 15
  xml=$src/disc.xml
  echo '<dvdauthor jumppad="no"><vmgm/>' >"$xml"
  s=1
  while [ $s -le 12 ]; do
    echo '<titleset><titles><video format="ntsc" aspect="4:3" resolution="720x480"/>' >>"$xml"
    for t in 1 2; do
      ln -s clip.mpg "$src/s${s}t$t.mpg"
      echo "<pgc><vob file=\"$src/s${s}t$t.mpg\">" >>"$xml"
      for c in 0 1 2 3 4; do echo "<cell start=\"$c\" end=\"$((c + 1))\" chapter=\"1\"/>" >>"$xml"; done
      echo '<cell start="5" chapter="1"/></vob></pgc>' >>"$xml"
    done
    echo '</titles></titleset>' >>"$xml"
    s=$((s + 1))
  done
  echo '</dvdauthor>' >>"$xml"
  VIDEO_FORMAT=NTSC dvdauthor -o "$dir" -x "$xml" >"$dir.log" 2>&1
  rm -rf "$src"
}
