#!/usr/bin/env python3
"""`tolvane backup` beside `dvdbackup -M`, beside itself, and its memory.

- Drive model: each program backs up a disc image once under strace; the reads that reach the
  image are priced on tests/kit/drive_model.py, bare and buffered (as bench/drive_vs_peers.py
  does for info and rips), for the discs of bench/drive_discs.sh. The model is exact: one run.
  As root, also the 34-title disc on the failing-drive fixture with the bare model's delay
  (wall clock; DRIVE_DELAYED=0 leaves it out).
- Memory: the peak resident set (max RSS) of `tolvane backup` of the 1.35 GB title's image, in rounds.

Usage: bench/backup_vs_peers.py BUILD WORK
  BUILD holds tolvane and bench/{figures,interleave} (build/bench); WORK the images of bench/drive_discs.sh,
  which is run first to author what is missing. RSS_ROUNDS (5); BACKUP_ROWS picks groups (drive
  rss; default both). The backup from an image beside the same from its folder, in the page
  cache, is a row of bench/image_vs_folder.py.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drive_vs_peers as drive  # noqa: E402


def max_rss_kib(command):
    with tempfile.NamedTemporaryFile("r", delete=False) as out:
        path = out.name
    try:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", path] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(path) as f:
            return int(f.read().split()[-1])
    finally:
        os.unlink(path)


def row(figures, label, goal, values, loads, detail, unit=""):
    """One row through bench/figures: the median of `values`, their quartiles, the rounds."""
    values = values if isinstance(values, list) else [values]
    if not os.access(figures, os.X_OK):
        print("  %-60s %8.3f  goal %-8s %s" % (label, sorted(values)[len(values) // 2], goal,
                                               detail))
        return
    with tempfile.NamedTemporaryFile("w", delete=False) as v, \
            tempfile.NamedTemporaryFile("w", delete=False) as l:
        v.write("".join("%r\n" % x for x in values))
        l.write("".join("%r\n" % x for x in loads))
    try:
        subprocess.run([figures, "row", "--unit", unit, "--detail", detail, label, goal, v.name,
                        l.name], check=True)
    finally:
        os.unlink(v.name)
        os.unlink(l.name)
    sys.stdout.flush()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    tool = os.path.join(build, "tolvane")
    figures = os.path.join(build, "bench", "figures")
    for program in ("strace", "dvdbackup", "genisoimage", "dvdauthor", "ffmpeg"):
        if shutil.which(program) is None:
            sys.exit("bench: %s is needed (make bench installs it)" % program)
    if not os.access(tool, os.X_OK):
        sys.exit("bench: %s is missing; build it first" % tool)
    subprocess.run([os.path.join(HERE, "drive_discs.sh"), work], check=True)
    wanted = os.environ.get("BACKUP_ROWS", "drive rss").split()
    rss_rounds = int(os.environ.get("RSS_ROUNDS", "5"))
    out = tempfile.mkdtemp(prefix="backup-out-", dir=work)

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    try:
        if os.access(figures, os.X_OK):
            subprocess.run([figures, "header"], check=True)
        if "drive" in wanted:
            print("\nbackup on the drive model (tests/kit/drive_model.py), one run of each "
                  "program over the reads that reach the image (exact: no spread)")
            discs = (("34 titles", "many.iso"), ("1 title of 1.35 GB", "title.iso"),
                     ("99 titles x 20 cells", "ninety.iso"))
            for shape, name in discs:
                image = os.path.join(work, name)
                loads = [os.getloadavg()[0]]
                fresh()
                mine = drive.priced(drive.traced_reads(
                    [tool, "backup", image, os.path.join(out, "copy"), "--quiet", "--no-sync"],
                    image))
                fresh()
                theirs = drive.priced(drive.traced_reads(
                    ["dvdbackup", "-M", "-i", image, "-o", out, "-n", "copy"], image))
                loads.append(os.getloadavg()[0])
                for label, a, b in (("bare", mine[0], theirs[0]),
                                    ("2 MiB buffer", mine[1], theirs[1])):
                    detail = "%.2f s / %.2f s; requests (seeks) %d (%d) / %d (%d)" % (
                        a.seconds, b.seconds, a.requests, a.seeks, b.requests, b.seeks)
                    row(figures, "backup, %s / dvdbackup -M, %s" % (shape, label),
                              "<= 1.02", a.seconds / b.seconds, loads, detail)
            # The same work on a drive that takes the time (the 34-title disc only: the
            # others take minutes), where reading and digesting must overlap to keep up.
            if os.environ.get("DRIVE_DELAYED", "1") != "0":
                image = os.path.join(work, "many.iso")
                loads = [os.getloadavg()[0]]
                try:
                    fresh()
                    a = drive.delayed_seconds(
                        [tool, "backup", image, os.path.join(out, "copy"), "-q", "--no-sync"],
                        image, work)
                    fresh()
                    b = drive.delayed_seconds(
                        ["dvdbackup", "-M", "-i", image, "-o", out, "-n", "copy"], image, work)
                    loads.append(os.getloadavg()[0])
                    row(figures, "backup, 34 titles / dvdbackup -M, delayed FUSE drive, bare",
                        "<= 1.02", a / b, loads, "%.2f s / %.2f s wall" % (a, b))
                except OSError as e:
                    print("  delayed drive: skipped (%s)" % e)
        image = os.path.join(work, "title.iso")
        if "rss" in wanted:
            values, loads = [], []
            for _ in range(rss_rounds):
                fresh()
                values.append(max_rss_kib(
                    [tool, "backup", image, os.path.join(out, "copy"), "-q", "--no-sync"]) / 1024.0)
                loads.append(os.getloadavg()[0])
            row(figures, "peak memory (max RSS) of tolvane backup, 1.35 GB image", "<= 8",
                      values, loads, "median %.2f MB" % sorted(values)[len(values) // 2], unit=" MB")
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
