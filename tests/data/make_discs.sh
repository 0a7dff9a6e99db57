#!/bin/sh
# Authors the sample DVD-Video discs under tests/data/ with ffmpeg, spumux and
# dvdauthor (Debian packages ffmpeg and dvdauthor). The outputs are committed,
# so tests and the demo need neither tool; run this only to re-make them.
#
#   tests/data/make_discs.sh            # writes tests/data/{ntsc_disc,pal_disc}/VIDEO_TS
#
# Every clip is generated (testsrc, sine) with fixed parameters and bit-exact
# flags on one thread, so a re-run with the same tool versions gives the same
# files. What each disc holds is described in tests/data/README.md and, as
# data for the tests, in tests/kit/sample_discs.cpp: change all three together.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

for tool in ffmpeg spumux dvdauthor; do
    command -v "$tool" >/dev/null || { echo "make_discs.sh: $tool is missing" >&2; exit 1; }
done

# Nothing of the user's own configuration may leak into the discs.
export LC_ALL=C TZ=UTC
export HOME="$work/home"
mkdir -p "$HOME"

FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
BITEXACT="-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1 -threads 1"

# clip OUT STANDARD ASPECT SIZE FRAMES PATTERN AUDIO...
#   STANDARD ntsc|pal, ASPECT 4:3|16:9, SIZE WxH, FRAMES video frames,
#   PATTERN a lavfi video source (testsrc, smptebars, ...),
#   AUDIO one or more of  ac3:CHANNELS:HZ  mp2:CHANNELS:HZ  lpcm:CHANNELS:HZ
#   (HZ is the sine's pitch; every stream is sampled at 48 kHz).
# Writes an MPEG-2 program stream in DVD layout with one video stream and the
# audio streams in the order given.
clip() {
    out=$1 std=$2 aspect=$3 size=$4 frames=$5 pattern=$6
    shift 6
    if [ "$std" = ntsc ]; then rate=30000/1001 gop=15; else rate=25 gop=12; fi
    # Audio lasts exactly as long as the video.
    secs=$(awk -v f="$frames" -v s="$std" 'BEGIN { printf "%.6f", f * (s == "ntsc" ? 1001 / 30000 : 1 / 25) }')
    inputs="-f lavfi -i $pattern=size=$size:rate=$rate"
    maps="-map 0:v"
    codecs=""
    input=1
    a=0
    for spec in "$@"; do
        coding=${spec%%:*} rest=${spec#*:}
        ch=${rest%%:*} hz=${rest#*:}
        # Small LPCM frames keep each packet inside the muxer's audio buffer.
        spf=1024
        [ "$coding" = lpcm ] && spf=240
        inputs="$inputs -f lavfi -i sine=frequency=$hz:sample_rate=48000:samples_per_frame=$spf:duration=$secs"
        maps="$maps -map $input:a"
        case $coding in
            ac3) codecs="$codecs -c:a:$a ac3 -b:a:$a 96k" ;;
            mp2) codecs="$codecs -c:a:$a mp2 -b:a:$a 64k" ;;
            lpcm) codecs="$codecs -c:a:$a pcm_s16be" ;;
            *) echo "clip: unknown audio coding $coding" >&2; exit 1 ;;
        esac
        codecs="$codecs -ac:a:$a $ch -ar:a:$a 48000"
        input=$((input + 1))
        a=$((a + 1))
    done
    # shellcheck disable=SC2086
    $FF $inputs $maps -frames:v "$frames" \
        -c:v mpeg2video -pix_fmt yuv420p -b:v 200k -maxrate 2000k -bufsize 1835k \
        -g "$gop" -bf 2 -aspect "$aspect" $codecs $BITEXACT -f dvd "$out"
}

# subtitle IN OUT STANDARD SIZE START END: mux one subpicture stream into IN,
# showing a two-colour box from START to END (seconds).
subtitle() {
    in=$1 out=$2 std=$3 size=$4 start=$5 end=$6
    png="$work/box-$std.png"
    if [ ! -f "$png" ]; then
        # A white box on a transparent ground: two colours, as a subpicture needs.
        $FF -f lavfi -i "color=c=black@0.0:size=$size,format=rgba,drawbox=x=40:y=20:w=200:h=32:color=white@1.0:t=fill" \
            -frames:v 1 $BITEXACT -f image2 -c:v png "$png"
    fi
    cat >"$work/sub-$std.xml" <<EOF
<subpictures format="$(echo "$std" | tr a-z A-Z)">
  <stream>
    <spu start="$start" end="$end" image="$png" transparent="000000" force="no"/>
  </stream>
</subpictures>
EOF
    spumux -m dvd -s 0 "$work/sub-$std.xml" <"$in" >"$out" 2>"$work/spumux.log" ||
        { cat "$work/spumux.log" >&2; exit 1; }
}

author() {
    name=$1 std=$2 xml=$3
    rm -rf "${here:?}/$name"
    VIDEO_FORMAT=$(echo "$std" | tr a-z A-Z) dvdauthor -o "$here/$name" -x "$xml" \
        >"$work/dvdauthor-$name.log" 2>&1 || { cat "$work/dvdauthor-$name.log" >&2; exit 1; }
    # dvdauthor also makes an empty AUDIO_TS folder, which git cannot hold.
    rmdir "$here/$name/AUDIO_TS" 2>/dev/null || true
}

# ---------------------------------------------------------------------------
# ntsc_disc: NTSC 720x480. A video manager menu; title set 1 (4:3) with a
# menu, two titles, three VOBs, programs of two cells, AC-3 + MPEG-1 Layer II
# audio and one subpicture stream; title set 2 (16:9) with a menu and one
# title with 5.1 AC-3.
n=ntsc
clip "$work/$n-vmgm.mpg"   ntsc 4:3  720x480 30 smptebars ac3:2:330
clip "$work/$n-vts1m.mpg"  ntsc 4:3  720x480 30 rgbtestsrc mp2:2:550
clip "$work/$n-t1a-raw.mpg" ntsc 4:3 720x480 90 testsrc ac3:2:440 mp2:2:660
clip "$work/$n-t1b.mpg"    ntsc 4:3  720x480 60 testsrc ac3:2:440 mp2:2:660
clip "$work/$n-t2.mpg"     ntsc 4:3  720x480 60 smptebars ac3:2:440 mp2:2:660
clip "$work/$n-vts2m.mpg"  ntsc 16:9 720x480 30 rgbtestsrc ac3:2:550
clip "$work/$n-t3.mpg"     ntsc 16:9 720x480 60 testsrc ac3:6:220
subtitle "$work/$n-t1a-raw.mpg" "$work/$n-t1a.mpg" ntsc 720x480 0.5 2.0
cat >"$work/$n.xml" <<EOF
<dvdauthor jumppad="no">
  <vmgm>
    <menus>
      <video format="ntsc" aspect="4:3" resolution="720x480"/>
      <audio format="ac3"/>
      <pgc entry="title">
        <vob file="$work/$n-vmgm.mpg"/>
        <post>jump titleset 1 menu;</post>
      </pgc>
    </menus>
  </vmgm>
  <titleset>
    <menus>
      <video format="ntsc" aspect="4:3" resolution="720x480"/>
      <audio format="mp2"/>
      <pgc entry="root">
        <vob file="$work/$n-vts1m.mpg"/>
        <post>jump title 1;</post>
      </pgc>
    </menus>
    <titles>
      <video format="ntsc" aspect="4:3" resolution="720x480"/>
      <audio format="ac3" lang="en"/>
      <audio format="mp2" lang="fr"/>
      <subpicture lang="en"/>
      <pgc>
        <vob file="$work/$n-t1a.mpg">
          <cell start="0" end="1" chapter="1"/>
          <cell start="1" end="2"/>
          <cell start="2" chapter="1"/>
        </vob>
        <vob file="$work/$n-t1b.mpg">
          <cell start="0" end="1" chapter="1"/>
          <cell start="1"/>
        </vob>
        <post>jump title 2;</post>
      </pgc>
      <pgc>
        <vob file="$work/$n-t2.mpg" chapters="0,1"/>
        <post>call menu;</post>
      </pgc>
    </titles>
  </titleset>
  <titleset>
    <menus>
      <video format="ntsc" aspect="16:9" resolution="720x480" widescreen="nopanscan"/>
      <audio format="ac3"/>
      <pgc entry="root">
        <vob file="$work/$n-vts2m.mpg"/>
        <post>jump title 1;</post>
      </pgc>
    </menus>
    <titles>
      <video format="ntsc" aspect="16:9" resolution="720x480" widescreen="nopanscan"/>
      <audio format="ac3" lang="de"/>
      <pgc>
        <vob file="$work/$n-t3.mpg"/>
        <post>call menu;</post>
      </pgc>
    </titles>
  </titleset>
</dvdauthor>
EOF
author ntsc_disc ntsc "$work/$n.xml"

# ---------------------------------------------------------------------------
# pal_disc: PAL. A video manager menu; title set 1 (16:9, 720x576) with a
# menu, two titles, LPCM + AC-3 audio and one subpicture stream; title set 2
# (4:3, 352x288) without a menu, one title with MPEG-1 Layer II audio.
n=pal
clip "$work/$n-vmgm.mpg"   pal 4:3  720x576 25 smptebars ac3:2:330
clip "$work/$n-vts1m.mpg"  pal 16:9 720x576 25 rgbtestsrc ac3:2:550
clip "$work/$n-t1-raw.mpg" pal 16:9 720x576 75 testsrc lpcm:1:440 ac3:2:660
clip "$work/$n-t2.mpg"     pal 16:9 720x576 50 smptebars lpcm:1:440 ac3:2:660
clip "$work/$n-t3.mpg"     pal 4:3  352x288 50 testsrc mp2:2:880
subtitle "$work/$n-t1-raw.mpg" "$work/$n-t1.mpg" pal 720x576 0.4 2.0
cat >"$work/$n.xml" <<EOF
<dvdauthor jumppad="no">
  <vmgm>
    <menus>
      <video format="pal" aspect="4:3" resolution="720x576"/>
      <audio format="ac3"/>
      <pgc entry="title">
        <vob file="$work/$n-vmgm.mpg"/>
        <post>jump titleset 1 menu;</post>
      </pgc>
    </menus>
  </vmgm>
  <titleset>
    <menus>
      <video format="pal" aspect="16:9" resolution="720x576" widescreen="nopanscan"/>
      <audio format="ac3"/>
      <pgc entry="root">
        <vob file="$work/$n-vts1m.mpg"/>
        <post>jump title 1;</post>
      </pgc>
    </menus>
    <titles>
      <video format="pal" aspect="16:9" resolution="720x576" widescreen="nopanscan"/>
      <audio format="pcm" lang="ja"/>
      <audio format="ac3" lang="en"/>
      <subpicture lang="de"/>
      <pgc>
        <vob file="$work/$n-t1.mpg" chapters="0,1.2"/>
        <post>jump title 2;</post>
      </pgc>
      <pgc>
        <vob file="$work/$n-t2.mpg"/>
        <post>call menu;</post>
      </pgc>
    </titles>
  </titleset>
  <titleset>
    <titles>
      <video format="pal" aspect="4:3" resolution="352x288"/>
      <audio format="mp2" lang="it"/>
      <pgc>
        <vob file="$work/$n-t3.mpg" chapters="0,1"/>
      </pgc>
    </titles>
  </titleset>
</dvdauthor>
EOF
author pal_disc pal "$work/$n.xml"

echo "make_discs.sh: wrote $here/ntsc_disc and $here/pal_disc"
