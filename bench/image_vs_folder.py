#!/usr/bin/env python3
"""`tolvane rip` and `tolvane backup` from a disc image beside the same from its extracted folder.

Both sources warm in the page cache, the targets on a memory file system (/dev/shm, else the
work folder), so that what is timed is the reading of the two sources and everything the tool
does around it, not a disk's writing. Each row times the two commands as whole processes in
interleaved rounds (bench/interleave: in every round each runs a few times, alternating A B B A
...), a round's figure the ratio of their median times; the row, through bench/figures, is the
median of the rounds' ratios, their quartiles, the rounds, the cores and the load. The goal
"a speed from the image >= 0.95x that from the folder" is a time ratio <= 1.05.

Rows: `rip --title 1 -o FILE` of the 1.35 GB title and of title 1 (2 MB) of the 34-title disc;
`backup` of the 1.35 GB disc and of the 34-title disc. The tool and its modules are timed from
copies written in one piece, as an installation writes them.

Usage: bench/image_vs_folder.py BUILD WORK
  BUILD holds tolvane, libtolvane.so, SORVAT.dll and bench/{figures,interleave} (build/bench);
  WORK the discs of bench/drive_discs.sh (their folders and images), which is run first to
  author what is missing. IMAGE_ROUNDS (rounds of each row, 9), IMAGE_ROWS picks groups
  (rip backup; default both), IMAGE_OUT the folder of the targets (default /dev/shm).
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def warm(paths):
    for path in paths:
        names = [path] if os.path.isfile(path) else [
            os.path.join(path, n) for n in sorted(os.listdir(path))]
        for name in names:
            with open(name, "rb") as f:
                while f.read(1 << 24):
                    pass


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


def interleaved(build, work, label, rounds, runs, target, image_cmd, folder_cmd):
    """Times the two commands in rounds and prints the row of image / folder."""
    figures = os.path.join(build, "bench", "figures")
    out = tempfile.mkdtemp(prefix="image-folder-", dir=work)
    try:
        subprocess.run(
            [os.path.join(build, "bench", "interleave"), "--rounds", str(rounds), "--runs",
             str(runs), "--before", "rm -rf '%s'" % target, out, "image", "folder", "--"]
            + image_cmd + ["--"] + folder_cmd, check=True)
        a = [float(x) for x in open(os.path.join(out, "t_image"))]
        b = [float(x) for x in open(os.path.join(out, "t_folder"))]
        detail = "%.4f s / %.4f s, %d runs of each a round" % (median(a), median(b), runs)
        subprocess.run([figures, "row", "--detail", detail, label, "<= 1.05",
                        os.path.join(out, "image-folder"), os.path.join(out, "load")], check=True)
        sys.stdout.flush()
    finally:
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(target, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    for name in ("tolvane", "libtolvane.so", "SORVAT.dll", "bench/figures", "bench/interleave"):
        if not os.path.isfile(os.path.join(build, name)):
            sys.exit("bench: %s is missing; build it first" % os.path.join(build, name))
    for program in ("genisoimage", "dvdauthor", "ffmpeg"):
        if shutil.which(program) is None:
            sys.exit("bench: %s is needed (make bench installs it)" % program)
    subprocess.run([os.path.join(HERE, "drive_discs.sh"), work], check=True)
    rounds = int(os.environ.get("IMAGE_ROUNDS", "9"))
    wanted = os.environ.get("IMAGE_ROWS", "rip backup").split()
    where = os.environ.get("IMAGE_OUT", "/dev/shm")
    scratch = tempfile.mkdtemp(prefix="tolvane-image-folder-",
                               dir=where if os.path.isdir(where) else work)
    try:
        # The programs as installed: each file written anew in one piece.
        programs = os.path.join(scratch, "programs")
        os.makedirs(programs)
        for name in ("tolvane", "libtolvane.so", "SORVAT.dll"):
            shutil.copy2(os.path.join(build, name), programs)
        tool = os.path.join(programs, "tolvane")
        discs = {"title": "the 1.35 GB title", "many": "title 1 (2 MB) of 34 titles"}
        warm([os.path.join(work, d + ".iso") for d in discs] +
             [os.path.join(work, d, "VIDEO_TS") for d in discs])
        print("\nfrom a disc image / from its extracted folder, both warm, whole processes, %d "
              "rounds a row (a speed >= 0.95x is a time <= 1.05x)" % rounds)
        if "rip" in wanted:
            target = os.path.join(scratch, "title.vob")
            for disc, runs in (("title", 5), ("many", 10)):
                rip = lambda source: [tool, "rip", source, "--title", "1", "-o", target,  # noqa
                                      "-q", "--no-sync"]
                interleaved(build, scratch, "rip, image / folder, %s" % discs[disc], rounds,
                            runs, target, rip(os.path.join(work, disc + ".iso")),
                            rip(os.path.join(work, disc)))
        if "backup" in wanted:
            target = os.path.join(scratch, "copy")
            for disc, runs, shape in (("title", 2, "the 1.35 GB disc"),
                                      ("many", 4, "34 titles (69 MB)")):
                backup = lambda source: [tool, "backup", source, target, "-q", "--no-sync"]  # noqa
                interleaved(build, scratch, "backup, image / folder, %s" % shape, rounds,
                            runs, target, backup(os.path.join(work, disc + ".iso")),
                            backup(os.path.join(work, disc)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
