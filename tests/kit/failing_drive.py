#!/usr/bin/python3
"""A disc in a failing drive, from real parts: a disc image served as one read-only file
through FUSE, with chosen sectors failing with EIO and, if asked, each request delayed as
the drive of drive_model.py would take.

Usage: failing_drive.py IMAGE MOUNTPOINT [--bad FILE] [--delay bare|buffered] [--log FILE]
  The image appears as MOUNTPOINT/disc.iso. A request that touches a damaged sector fails
  whole with EIO, as a drive's read command does. FILE lists the damaged sectors, one
  number or FIRST-LAST range a line; it is read again whenever it changes, so that a test
  can damage sectors or heal them while the file is open. --log appends each request as
  "OFFSET LENGTH" (and " EIO" when it failed). Runs in the foreground until unmounted.
  As root, `losetup -r -f --show MOUNTPOINT/disc.iso` makes a block device of it.
"""

import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_model  # noqa: E402

SECTOR = 2048
NAME = "/disc.iso"


class Damage:
    """The damaged sectors of FILE, as it says now."""

    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.ranges = []

    def current(self):
        if self.path is None:
            return self.ranges
        try:
            info = os.stat(self.path)
            stamp = (info.st_mtime_ns, info.st_size, info.st_ino)
        except FileNotFoundError:
            stamp = None
        if stamp != self.stamp:
            self.stamp = stamp
            ranges = []
            if stamp is not None:
                with open(self.path) as lines:
                    for line in lines:
                        line = line.split("#")[0].strip()
                        if not line:
                            continue
                        first, _, last = line.partition("-")
                        ranges.append((int(first), int(last or first)))
            self.ranges = ranges
        return self.ranges

    def hits(self, offset, length):
        first, last = offset // SECTOR, (offset + length - 1) // SECTOR
        return any(a <= last and first <= b for a, b in self.current())


class Drive(Operations):
    def __init__(self, image, damage, model, log):
        self.fd = os.open(image, os.O_RDONLY)
        st = os.fstat(self.fd)
        self.size = st.st_size
        # The image's own times, as a drive's file system keeps them: a time that
        # moved with every look would make each open of the disc seem another disc.
        self.times = {"st_mtime": st.st_mtime, "st_atime": st.st_atime, "st_ctime": st.st_ctime}
        self.damage = damage
        self.model = model
        self.log = log
        self.serial = threading.Lock()  # one request at a time, as a drive serves them

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(self.times, st_mode=stat.S_IFDIR | 0o555, st_nlink=2, st_size=0)
        if path == NAME:
            return dict(self.times, st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=self.size)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", NAME[1:]]

    def open(self, path, flags):
        if path != NAME:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, length, offset, fh):
        with self.serial:
            length = max(0, min(length, self.size - offset))
            failed = length > 0 and self.damage.hits(offset, length)
            if self.log is not None:
                self.log.write("%d %d%s\n" % (offset, length, " EIO" if failed else ""))
                self.log.flush()
            if self.model is not None:
                time.sleep(self.model.read(offset, length))
            if failed:
                raise FuseOSError(errno.EIO)
            return os.pread(self.fd, length, offset)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("mountpoint")
    parser.add_argument("--bad")
    parser.add_argument("--delay", choices=("bare", "buffered"))
    parser.add_argument("--log")
    args = parser.parse_args()
    model = None
    if args.delay is not None:
        model = drive_model.Drive(buffered=args.delay == "buffered")
    log = open(args.log, "a") if args.log else None
    drive = Drive(args.image, Damage(args.bad), model, log)
    # direct_io: every read of the file reaches the drive as the reader made it, with no
    # page cache of its own in between.
    FUSE(drive, args.mountpoint, foreground=True, ro=True, nothreads=True, direct_io=True,
         fsname="failing_drive")


if __name__ == "__main__":
    main()
