#!/usr/bin/env python3
"""Tolvane beside its peers on a disc in a drive, as the drive model prices it.

Each program reads a disc image once under strace; the reads that reach the image (read,
pread64 and the seeks between them, of every thread) are replayed on the model of
tests/kit/drive_model.py, bare and buffered. Each row prints both programs' times, their
ratio (below 1: Tolvane is faster), and the requests and seeks behind them. The model is
deterministic: one run of each program gives its figure.

Usage: bench/drive_vs_peers.py BUILD WORK
  BUILD holds tolvane (build/bench); WORK holds the images of bench/drive_discs.sh, which
  is run first to author what is missing. ROWS picks rows by name (default: all).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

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
        "many": ("34 titles, 199 cells", os.path.join(work, "many.iso")),
        "title": ("1 title set, 22 cells over 1.35 GB", os.path.join(work, "title.iso")),
        "ninety": ("99 titles x 20 cells", os.path.join(work, "ninety.iso")),
    }
    rows = []
    for key, (shape, image) in discs.items():
        rows.append(("info-" + key, "info, " + shape,
                     [tool, "info", image], ["lsdvd", image], "lsdvd"))
    for key, (shape, image) in discs.items():
        rows.append(("rip-" + key, "rip title 1, " + shape,
                     [tool, "rip", image, "--title", "1", "-o", os.path.join(out, "t.vob"),
                      "--quiet", "--no-sync"],
                     ["dvdbackup", "-i", image, "-o", out, "-t", "1", "-n", "copy"],
                     "dvdbackup -t 1"))
    wanted = os.environ.get("ROWS", "").split()
    print("drive model, one run of each (bare drive / drive with a 2 MiB buffer); "
          "ratio = Tolvane / peer, below 1: Tolvane is faster")
    print("  %-42s %-6s %10s %10s %8s  %s" % ("work", "drive", "tolvane s", "peer s", "ratio",
                                             "requests (seeks): tolvane / peer"))
    try:
        for name, title, ours, theirs, peer in rows:
            if wanted and name not in wanted:
                continue
            mine = priced(traced_reads(ours, ours[2]))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out, exist_ok=True)
            other = priced(traced_reads(theirs, theirs[-1] if peer == "lsdvd" else theirs[2]))
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out, exist_ok=True)
            for label, a, b in (("bare", mine[0], other[0]), ("buffer", mine[1], other[1])):
                ratio = a.seconds / b.seconds if b.seconds > 0 else float("inf")
                print("  %-42s %-6s %10.3f %10.3f %8.2f  %d (%d) / %d (%d) [%s]" % (
                    title, label, a.seconds, b.seconds, ratio, a.requests, a.seeks,
                    b.requests, b.seeks, peer))
            sys.stdout.flush()
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
