#!/usr/bin/env python3
"""Tolvane beside its peers on a disc in a drive, as the drive model prices it.

Each program reads a disc image once under strace; the reads that reach the image (read,
pread64 and the seeks between them, of every thread) are replayed on the model of
tests/kit/drive_model.py, bare and with its 2 MiB buffer. Each row gives the ratio of the two
times (below 1: Tolvane is faster) through bench/figures, with both times and the requests
and seeks behind them. The model is exact: one run of each program gives its figure.

Usage: bench/drive_vs_peers.py BUILD WORK
  BUILD holds tolvane and bench/figures (build/bench); WORK holds the images of
  bench/drive_discs.sh, which is run first to author what is missing. DRIVE_ROWS picks rows
  by name (info-many info-title info-ninety info-sets rip-many rip-title rip-ninety rip-sets
  open-many open-ninety; default all).
  The open rows are the component's full Open (`tolvane info --full`: the NAV-pack probe of
  every cell and VOB) beside `dvdbackup -M`, which reads the whole disc once in order: about
  the least an open can cost whose probes cover every VOB file of these discs.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "kit"))
import drive_model  # noqa: E402

CALL = re.compile(r"^(?:\[pid\s+\d+\]\s+)?(?:\d+\s+)?(\w+)\((\d+)<([^>]*)>(.*)$")
RESULT = re.compile(r"=\s+(-?\d+)")


def traced_reads(command, image, cwd=None):
    """The (offset, length) reads of `image` that `command` makes, in order."""
    image = os.path.realpath(image)
    with tempfile.NamedTemporaryFile(prefix="drive-trace-", delete=False) as log:
        trace = log.name
    try:
        run = subprocess.run(
            ["strace", "-f", "-qq", "-y", "-s", "0", "-e", "signal=none",
             "-e", "trace=read,pread64,lseek", "-o", trace] + command,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
        if run.returncode != 0:
            sys.exit("bench: %s failed: %s" % (" ".join(command), run.stderr.decode()[-400:]))
        reads = []
        position = {}
        with open(trace) as lines:
            for line in lines:
                m = CALL.match(line)
                if not m or m.group(3) != image:
                    continue
                call, fd, rest = m.group(1), m.group(2), m.group(4)
                args = [a.strip() for a in rest.split(")")[0].split(",")]
                result = RESULT.search(rest.split(")")[-1] if ")" in rest else "")
                got = int(result.group(1)) if result else None
                try:
                    [int(a) for a in args[{"pread64": -2, "read": -1}.get(call, len(args)):]]
                except ValueError:
                    continue  # a call cut short by another thread's; its result follows
                if call == "lseek":
                    if got is not None and got >= 0:
                        position[fd] = got
                elif call == "pread64":
                    reads.append((int(args[-1]), int(args[-2])))
                elif call == "read":
                    at = position.get(fd, 0)
                    reads.append((at, int(args[-1])))
                    position[fd] = at + (got if got is not None and got > 0 else 0)
        return reads
    finally:
        os.unlink(trace)


class DelayedDrive:
    """The image in the failing-drive fixture with the bare model's delay per request: the
    same work timed on a real mount (FUSE), as a check of the replayed figures."""

    def __init__(self, image, work):
        self.mount = tempfile.mkdtemp(prefix="drive-mount-", dir=work)
        self.server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "..", "tests", "kit", "failing_drive.py"),
             image, self.mount, "--delay", "bare"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.path = os.path.join(self.mount, "disc.iso")
        for _ in range(400):
            if os.path.exists(self.path) or self.server.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(self.path):
            self.close()
            raise OSError("the failing-drive fixture cannot mount here (FUSE needs root)")

    def close(self):
        subprocess.run(["umount", self.mount], stderr=subprocess.DEVNULL)
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
        os.rmdir(self.mount)


def delayed_seconds(command, image, work):
    """Wall seconds of `command` with `image` replaced by a delayed mount of it."""
    drive = DelayedDrive(image, work)
    try:
        argv = [drive.path if a == image else a for a in command]
        t0 = time.monotonic()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return time.monotonic() - t0
    finally:
        drive.close()


def priced(reads):
    bare = drive_model.replay(reads, buffered=False)
    buffered = drive_model.replay(reads, buffered=True)
    return bare, buffered


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    tool = os.path.join(build, "tolvane")
    for program in ("strace", "lsdvd", "dvdbackup", "genisoimage", "dvdauthor", "ffmpeg"):
        if shutil.which(program) is None:
            sys.exit("bench: %s is needed (make bench installs it)" % program)
    if not os.access(tool, os.X_OK):
        sys.exit("bench: %s is missing; build it first" % tool)
    subprocess.run([os.path.join(HERE, "drive_discs.sh"), work], check=True)
    out = tempfile.mkdtemp(prefix="drive-out-", dir=work)
    discs = {
        "many": ("34 titles", os.path.join(work, "many.iso")),
        "title": ("1 title of 1.35 GB", os.path.join(work, "title.iso")),
        "ninety": ("99 titles x 20 cells", os.path.join(work, "ninety.iso")),
        "sets": ("12 title sets", os.path.join(work, "sets.iso")),
    }
    rows = []
    for key, (shape, image) in discs.items():
        rows.append(("info-" + key, "info, " + shape,
                     [tool, "info", image], ["lsdvd", image], "lsdvd", "<= 1.2"))
    for key, (shape, image) in discs.items():
        rows.append(("rip-" + key, "rip title 1, " + shape,
                     [tool, "rip", image, "--title", "1", "-o", os.path.join(out, "t.vob"),
                      "--quiet", "--no-sync"],
                     ["dvdbackup", "-i", image, "-o", out, "-t", "1", "-n", "copy"],
                     "dvdbackup -t 1", "<= 1.05"))
    for key in ("many", "ninety"):
        shape, image = discs[key]
        rows.append(("open-" + key, "full Open (info --full), " + shape,
                     [tool, "info", image, "--full"],
                     ["dvdbackup", "-i", image, "-o", out, "-M", "-n", "copy"],
                     "dvdbackup -M", "-"))
    wanted = os.environ.get("DRIVE_ROWS", "").split()
    figures = os.path.join(build, "bench", "figures")
    print("\ndrive model (tests/kit/drive_model.py) over the reads that reach the image, one "
          "run of each program (the model is exact: no spread); per row Tolvane's time over the "
          "peer's")
    if os.access(figures, os.X_OK):
        subprocess.run([figures, "header"], check=True)
    try:
        for name, title, ours, theirs, peer, goal in rows:
            if wanted and name not in wanted:
                continue
            loads = [os.getloadavg()[0]]
            mine = priced(traced_reads(ours, ours[2]))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out, exist_ok=True)
            other = priced(traced_reads(theirs, theirs[-1] if peer == "lsdvd" else theirs[2]))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out, exist_ok=True)
            loads.append(os.getloadavg()[0])
            for label, a, b in (("bare", mine[0], other[0]), ("2 MiB buffer", mine[1], other[1])):
                ratio = a.seconds / b.seconds if b.seconds > 0 else float("inf")
                detail = "%.2f s / %.2f s; requests (seeks) %d (%d) / %d (%d)" % (
                    a.seconds, b.seconds, a.requests, a.seeks, b.requests, b.seeks)
                row(figures, "%s / %s, %s" % (title, peer, label), goal, ratio, loads, detail)
        # The same work on a drive that takes the time (info only: the rips would take
        # minutes). DRIVE_DELAYED=0 leaves it out.
        if os.environ.get("DRIVE_DELAYED", "1") != "0":
            for name, title, ours, theirs, peer, goal in rows:
                if not name.startswith("info-") or (wanted and name not in wanted):
                    continue
                image = ours[2]
                loads = [os.getloadavg()[0]]
                try:
                    a = delayed_seconds(ours, image, work)
                    b = delayed_seconds(theirs, image, work)
                except OSError as e:
                    print("  delayed drive: skipped (%s)" % e)
                    break
                loads.append(os.getloadavg()[0])
                row(figures, "%s / %s, delayed FUSE drive, bare" % (title, peer), goal, a / b,
                    loads, "%.2f s / %.2f s wall" % (a, b))
    finally:
        shutil.rmtree(out, ignore_errors=True)


def row(figures, label, goal, value, loads, detail):
    """One row through bench/figures, or in its form when that is not built."""
    if not os.access(figures, os.X_OK):
        print("  %-60s %8.3f  goal %-8s %s" % (label, value, goal, detail))
        return
    with tempfile.NamedTemporaryFile("w", delete=False) as v, \
            tempfile.NamedTemporaryFile("w", delete=False) as l:
        v.write("%r\n" % value)
        l.write("".join("%r\n" % x for x in loads))
    try:
        subprocess.run([figures, "row", "--detail", detail, label, goal, v.name, l.name],
                       check=True)
    finally:
        os.unlink(v.name)
        os.unlink(l.name)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
