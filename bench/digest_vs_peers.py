#!/usr/bin/env python3
"""The tool's SHA-256 as whole processes: its SHA-instruction engine beside its portable code
(TOLVANE_SHA256=software) and beside Debian's sha256sum, on the 1.35 GB title of
bench/drive_discs.sh with every file in the page cache.

Rows, each through bench/interleave (rounds of the two programs in turn; a round's figure is the
ratio of their times) and bench/figures (median, quartiles, rounds, cores, load):
- `tolvane verify` of a backup of the title / `sha256sum` of the same files;
- `tolvane verify` with the portable code / with the SHA instructions;
- `tolvane backup` of the title's image (--no-sync), portable code / SHA instructions;
- `tolvane rip --all` of the title's image (--no-sync), portable code / SHA instructions.
A time ratio above 1 is that many times the time of the second program. On a processor without
the SHA instructions both engines are the portable code, and the rows say so.

Usage: bench/digest_vs_peers.py BUILD WORK
  BUILD holds tolvane, its modules and bench/{figures,interleave,digest_bench} (build/bench);
  WORK the images of bench/drive_discs.sh, which is run first to author what is missing.
  DIGEST_ROUNDS (5) rounds a row.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def warm(paths):
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass


def files_under(folder):
    out = []
    for root, _, names in os.walk(folder):
        out.extend(os.path.join(root, n) for n in sorted(names))
    return sorted(out)


def compare(build, work, label, names, a, b, before=None, rounds=5, size=0):
    """`a` and `b` (argument lists) in interleaved rounds; one row of a's time over b's."""
    figures = os.path.join(build, "bench", "figures")
    ratios = tempfile.mkdtemp(prefix="digest-ratios-", dir=work)
    try:
        command = [os.path.join(build, "bench", "interleave"), "--rounds", str(rounds), "--runs",
                   "1"]
        if before:
            command += ["--before", before]
        subprocess.run(command + [ratios, names[0], names[1], "--"] + a + ["--"] + b, check=True)
        med = lambda name: sorted(float(x) for x in open(os.path.join(ratios, "t_" + name)))  # noqa: E731
        ta, tb = med(names[0]), med(names[1])
        ta, tb = ta[len(ta) // 2], tb[len(tb) // 2]
        detail = "%.2f s / %.2f s" % (ta, tb)
        if size:
            detail += "; %.0f / %.0f MB/s" % (size / ta / 1e6, size / tb / 1e6)
        subprocess.run([figures, "row", "--detail", detail, label, "-",
                        os.path.join(ratios, "%s-%s" % names), os.path.join(ratios, "load")],
                       check=True)
        sys.stdout.flush()
    finally:
        shutil.rmtree(ratios, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    for program in ("sha256sum", "genisoimage", "dvdauthor", "ffmpeg", "env"):
        if shutil.which(program) is None:
            sys.exit("bench: %s is needed (make bench installs it)" % program)
    for f in ("tolvane", "libtolvane.so", "SORVAT.dll", "bench/figures", "bench/interleave"):
        if not os.path.exists(os.path.join(build, f)):
            sys.exit("bench: %s is missing; build it first" % os.path.join(build, f))
    subprocess.run([os.path.join(HERE, "drive_discs.sh"), work], check=True)
    rounds = int(os.environ.get("DIGEST_ROUNDS", "5"))
    image = os.path.join(work, "title.iso")
    scratch = tempfile.mkdtemp(prefix="digest-", dir=work)
    try:
        # The programs as installed: written anew in one piece, as tool_vs_peers.sh times them.
        programs = os.path.join(scratch, "programs")
        os.makedirs(programs)
        for f in ("tolvane", "libtolvane.so", "SORVAT.dll"):
            shutil.copy2(os.path.join(build, f), programs)
        tool = os.path.join(programs, "tolvane")
        portable = ["env", "TOLVANE_SHA256=software", tool]
        copy = os.path.join(scratch, "copy")
        subprocess.run([tool, "backup", image, copy, "-q", "--no-sync"], check=True)
        copied = [f for f in files_under(copy) if not f.endswith("manifest.json")]
        size = sum(os.path.getsize(f) for f in copied)
        warm([image] + copied)
        if subprocess.run([os.path.join(build, "bench", "digest_bench"), "--rounds", "1",
                           "--mib", "1", scratch], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit("bench: the digests of bench/digest_bench differ")
        print("\nSHA-256 as whole processes, %d rounds, the 1.35 GB title warm (%.0f MB "
              "hashed); per round, the time of the first over the second" % (rounds, size / 1e6))
        subprocess.run([os.path.join(build, "bench", "figures"), "header"], check=True)
        compare(build, scratch, "tolvane verify / sha256sum of the same files", ("verify", "sum"),
                [tool, "verify", copy], ["sha256sum"] + copied, rounds=rounds, size=size)
        compare(build, scratch, "tolvane verify, portable code / SHA instructions",
                ("portable", "sha"), portable + ["verify", copy], [tool, "verify", copy],
                rounds=rounds, size=size)
        target = os.path.join(scratch, "again")
        compare(build, scratch, "tolvane backup, portable code / SHA instructions",
                ("portable", "sha"), portable + ["backup", image, target, "-q", "--no-sync"],
                [tool, "backup", image, target, "-q", "--no-sync"],
                before="rm -rf '%s'" % target, rounds=rounds, size=size)
        compare(build, scratch, "tolvane rip --all, portable code / SHA instructions",
                ("portable", "sha"), portable + ["rip", image, "--all", target, "-q", "--no-sync"],
                [tool, "rip", image, "--all", target, "-q", "--no-sync"],
                before="rm -rf '%s'" % target, rounds=rounds)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
