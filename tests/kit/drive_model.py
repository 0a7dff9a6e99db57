"""A DVD drive as time: what a sequence of reads of a disc costs on a 16x CAV drive.

Every request is widened to the aligned 64 KiB blocks it touches. A block is read at
22.16 MB/s x r / 58 mm, r being the radius it lies at:
r = sqrt(24^2 + (offset / 4.7 GB) x (58^2 - 24^2)) mm. The block after the last one read
streams; any other block costs a seek of 80 ms + 70 ms x distance / 4.7 GB, then its
transfer. A buffered drive also keeps the last 2 MiB it read (a hit costs nothing) and
reads over a forward gap of at most 2 MiB when that is quicker than a seek. The block
read last is still at hand on either drive: a request that begins in it pays for the
blocks after it only (so 2 KiB reads in a row through one block cost one block).

Used by the failing-drive fixture (a delay per request) and by bench/drive_vs_peers.py
(the time of the reads a program made).
"""

import math

BLOCK = 64 * 1024
DISC = 4.7e9
SPEED = 22.16e6  # bytes a second at the outer edge (58 mm)
BUFFER_BLOCKS = 2 * 1024 * 1024 // BLOCK


def transfer(block):
    """Seconds to read one block."""
    offset = block * BLOCK
    r = math.sqrt(24.0**2 + (offset / DISC) * (58.0**2 - 24.0**2))
    return BLOCK / (SPEED * r / 58.0)


def seek(from_block, to_block):
    return 0.080 + 0.070 * abs(to_block - from_block) * BLOCK / DISC


class Drive:
    """The state of one drive: where its head is and, when buffered, what it holds."""

    def __init__(self, buffered):
        self.buffered = buffered
        self.last = None  # the last block read from the disc
        self.held = {}  # buffered blocks, by block, the value when each was read
        self.clock = 0
        self.seconds = 0.0
        self.requests = 0
        self.seeks = 0

    def _keep(self, block):
        self.clock += 1
        self.held[block] = self.clock
        if len(self.held) > BUFFER_BLOCKS:
            del self.held[min(self.held, key=self.held.get)]

    def _block(self, block):
        cost = 0.0
        if block == self.last or (self.buffered and block in self.held):
            return 0.0
        if self.last is not None and block == self.last + 1:
            cost = transfer(block)
        else:
            here = self.last if self.last is not None else 0
            sought = seek(here, block) + transfer(block)
            gap = block - here - 1 if self.last is not None else -1
            through = None
            if self.buffered and 0 < gap <= BUFFER_BLOCKS:
                through = sum(transfer(b) for b in range(here + 1, block + 1))
            if through is not None and through < sought:
                for b in range(here + 1, block):
                    self._keep(b)
                cost = through
            else:
                cost = sought
                self.seeks += 1
        self.last = block
        if self.buffered:
            self._keep(block)
        return cost

    def read(self, offset, length):
        """Seconds the read of `length` bytes at `offset` takes."""
        self.requests += 1
        if length <= 0:
            return 0.0
        cost = 0.0
        for block in range(offset // BLOCK, (offset + length - 1) // BLOCK + 1):
            cost += self._block(block)
        self.seconds += cost
        return cost


def replay(reads, buffered):
    """The Drive after the given (offset, length) reads."""
    drive = Drive(buffered)
    for offset, length in reads:
        drive.read(offset, length)
    return drive
