// How the library reads a device: whole aligned blocks, each read once while
// it is held, longer reads for a reader going forward, short gaps read
// through, a file's entry read once per mount, and damaged sectors lost one
// by one, each asked of the device a bounded number of times.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/image_builder.h"
#include "library/block_cache.h"
#include "library/file_reader.h"
#include "library/image_file.h"
#include "library/volume.h"

namespace {

using sorvat::BlockCache;
using sorvat::Error;
using sorvat::FileReader;
using sorvat::kSectorSize;
using sorvat::MemorySource;
using sorvat::Node;
using sorvat::SectorSource;
using sorvat::Volume;

constexpr uint32_t kBlock = BlockCache::kBlockSectors;

// A device that keeps a log of what it was asked for.
class Recorder final : public SectorSource {
  public:
    explicit Recorder(std::shared_ptr<MemorySource> inner) : inner_(std::move(inner)) {}
    uint64_t SectorCount() const override { return inner_->SectorCount(); }
    uint32_t Read(uint64_t first, uint32_t count, void* buffer) override {
        uint32_t got = inner_->Read(first, count, buffer);
        reads.push_back({first, count, got});
        return got;
    }
    // How often a read reached `sector`: it came, or it was the one that failed.
    int Asked(uint64_t sector) const {
        return static_cast<int>(std::count_if(reads.begin(), reads.end(), [&](const auto& r) {
            return sector >= r.first && sector - r.first < std::min(r.count, r.got + 1);
        }));
    }
    struct Request {
        uint64_t first;
        uint32_t count;
        uint32_t got;
    };
    std::vector<Request> reads;

  private:
    std::shared_ptr<MemorySource> inner_;
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 2048) & 0xFF);
    return bytes;
}

// A source of `sectors` sectors, each holding its own number in every byte
// pair, so that any misplaced copy shows.
std::shared_ptr<MemorySource> Numbered(uint64_t sectors) {
    auto source = std::make_shared<MemorySource>(sectors);
    for (uint64_t s = 0; s < sectors; ++s) {
        uint8_t* d = source->Sector(s);
        for (uint32_t i = 0; i < kSectorSize; i += 2) {
            d[i] = static_cast<uint8_t>(s);
            d[i + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
    return source;
}

bool HoldsSectors(const uint8_t* data, uint64_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = data + size_t{i} * kSectorSize;
        uint64_t s = first + i;
        if (d[0] != static_cast<uint8_t>(s) || d[1] != static_cast<uint8_t>(s >> 8) ||
            d[kSectorSize - 2] != d[0] || d[kSectorSize - 1] != d[1])
            return false;
    }
    return true;
}

// Reads of any size and place give the device's bytes, and the device is
// asked for whole aligned blocks, or for what follows its last read.
TEST(BlockCache, ReadsGiveTheBytesAndAskForWholeAlignedBlocks) {
    const uint64_t sectors = 40 * kBlock + 7;  // a partial block at the end
    auto recorder = std::make_shared<Recorder>(Numbered(sectors));
    BlockCache cache(recorder);
    struct Case {
        uint64_t first;
        uint32_t count;
    };
    const Case cases[] = {{0, 1},      {5, 3},           {31, 2},          {7, 1},
                          {33, 100},   {2 * kBlock, 64}, {300, 1},         {299, 500},
                          {1000, 0},   {sectors - 3, 3}, {sectors - 1, 9}, {10 * kBlock, 600},
                          {sectors, 1}};
    std::vector<uint8_t> buffer;
    for (const Case& c : cases) {
        buffer.assign(size_t{c.count} * kSectorSize + 1, 0xEE);
        uint32_t expect = c.first >= sectors ? 0
                                             : static_cast<uint32_t>(
                                                   std::min<uint64_t>(c.count, sectors - c.first));
        ASSERT_EQ(cache.Read(c.first, c.count, buffer.data()), expect) << c.first;
        EXPECT_TRUE(HoldsSectors(buffer.data(), c.first, expect)) << c.first;
        EXPECT_EQ(buffer[size_t{expect} * kSectorSize], 0xEE) << "wrote past " << c.first;
    }
    // Each read of whole blocks from a block boundary, or (a large one) going
    // on from where the last one ended.
    for (size_t i = 0; i < recorder->reads.size(); ++i) {
        const auto& r = recorder->reads[i];
        if (i > 0 && r.first == recorder->reads[i - 1].first + recorder->reads[i - 1].count)
            continue;
        EXPECT_EQ(r.first % kBlock, 0u) << r.first;
        if (r.first + r.count != sectors) {
            EXPECT_EQ(r.count % kBlock, 0u) << r.first;
        }
    }
    // Sector 7 was held when it was read again.
    EXPECT_EQ(recorder->Asked(7), 1);
}

// The held blocks share one region of memory: runs of every length come and
// go (forward runs that grow, jumps back into held blocks, gaps read through),
// the cache filled and emptied many times over, and each read still gives
// the device's bytes; no run is handed memory another still holds.
TEST(BlockCache, HeldBlocksKeepTheirBytesWhileRunsComeAndGo) {
    const uint64_t sectors = 400 * kBlock + 11;
    auto recorder = std::make_shared<Recorder>(Numbered(sectors));
    BlockCache cache(recorder);
    std::vector<uint8_t> buffer;
    uint64_t at = 0;
    uint32_t state = 12345;
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int i = 0; i < 4000; ++i) {
        switch (next(6)) {
            case 0: at = next(static_cast<uint32_t>(sectors)); break;   // anywhere
            case 1: at -= std::min<uint64_t>(at, next(3 * kBlock)); break;  // back a little
            case 2: at += next(BlockCache::kGapSectors + kBlock); break;  // a gap ahead
            default: break;                                               // on
        }
        if (at >= sectors) at = next(static_cast<uint32_t>(sectors));
        const uint32_t count = next(4) == 0 ? 1 + next(3 * kBlock) : 1 + next(20);
        buffer.assign(size_t{count} * kSectorSize, 0xEE);
        const auto expect = static_cast<uint32_t>(std::min<uint64_t>(count, sectors - at));
        ASSERT_EQ(cache.Read(at, count, buffer.data()), expect) << i;
        ASSERT_TRUE(HoldsSectors(buffer.data(), at, expect)) << "read " << i << " at " << at;
        at += expect;
    }
}

// A reader going forward in small pieces gets reads that grow, and a reader
// skipping a short way ahead has the gap read through, not sought over.
TEST(BlockCache, ReadsAheadAndReadsThroughShortGaps) {
    const uint64_t sectors = 4096;
    auto recorder = std::make_shared<Recorder>(Numbered(sectors));
    BlockCache cache(recorder);
    std::vector<uint8_t> buffer(kSectorSize);
    for (uint64_t s = 0; s < 2048; ++s) ASSERT_EQ(cache.Read(s, 1, buffer.data()), 1u);
    EXPECT_LE(recorder->reads.size(), 2048 / (kBlock * BlockCache::kMaxAheadBlocks) + 4);
    EXPECT_EQ(recorder->reads.back().count, kBlock * BlockCache::kMaxAheadBlocks);

    // Probes a short way apart: the device reads on from where it stopped.
    recorder->reads.clear();
    const uint64_t probes[] = {2048 + 100, 2048 + 300, 2048 + 500};
    for (uint64_t s : probes) {
        ASSERT_EQ(cache.Read(s, 1, buffer.data()), 1u);
        EXPECT_TRUE(HoldsSectors(buffer.data(), s, 1));
    }
    for (size_t i = 1; i < recorder->reads.size(); ++i)
        EXPECT_EQ(recorder->reads[i].first,
                  recorder->reads[i - 1].first + recorder->reads[i - 1].count)
            << "a seek before read " << i;
    // What was read through is held: the sectors between the probes come
    // without the device.
    recorder->reads.clear();
    for (uint64_t s = probes[0]; s <= probes[2]; ++s) {
        ASSERT_EQ(cache.Read(s, 1, buffer.data()), 1u);
        EXPECT_TRUE(HoldsSectors(buffer.data(), s, 1));
    }
    EXPECT_TRUE(recorder->reads.empty());
    // One a long way off is sought.
    recorder->reads.clear();
    ASSERT_EQ(cache.Read(4000, 1, buffer.data()), 1u);
    ASSERT_EQ(recorder->reads.size(), 1u);
    EXPECT_EQ(recorder->reads[0].first, 4000u - 4000u % kBlock);
}

// A sector read alone outlives its block: after a reader went forward over
// more than the cache holds (the probes of a VOB's cells, before the probe of
// the whole VOB at its first cell), it comes again without the device, while
// a sector beside it that was not read alone is read again. Only a few such
// sectors are kept: many others read alone push it out in the end.
TEST(BlockCache, ASectorReadAloneOutlivesItsBlock) {
    const uint64_t far = 2 * BlockCache::kCapacityBlocks * kBlock;
    auto recorder =
        std::make_shared<Recorder>(Numbered(far + 4 * BlockCache::kSingleSectors * kBlock));
    BlockCache cache(recorder);
    std::vector<uint8_t> buffer(2 * kSectorSize);
    ASSERT_EQ(cache.Read(5, 1, buffer.data()), 1u);
    for (uint64_t s = kBlock; s < far; s += kBlock) ASSERT_EQ(cache.Read(s, 2, buffer.data()), 2u);
    recorder->reads.clear();
    ASSERT_EQ(cache.Read(5, 1, buffer.data()), 1u);
    EXPECT_TRUE(HoldsSectors(buffer.data(), 5, 1));
    EXPECT_TRUE(recorder->reads.empty()) << "sector 5 read again";
    ASSERT_EQ(cache.Read(6, 1, buffer.data()), 1u);
    EXPECT_TRUE(HoldsSectors(buffer.data(), 6, 1));
    EXPECT_EQ(recorder->Asked(6), 1) << "sector 6, not read alone, came without the device";

    for (uint64_t s = far; s < far + 4 * BlockCache::kSingleSectors * kBlock; s += 4 * kBlock)
        ASSERT_EQ(cache.Read(s, 1, buffer.data()), 1u);
    recorder->reads.clear();
    ASSERT_EQ(cache.Read(5, 1, buffer.data()), 1u);
    EXPECT_TRUE(HoldsSectors(buffer.data(), 5, 1));
    EXPECT_EQ(recorder->Asked(5), 1);
}

// Only the damaged sectors are lost; each is asked of the device once
// however often it is read, and the sectors around it read as they are.
TEST(BlockCache, DamagedSectorsAreLostOneByOneAndAskedOnce) {
    const uint64_t sectors = 8 * kBlock;
    auto memory = Numbered(sectors);
    const uint64_t bad[] = {kBlock + 5, kBlock + 6, 3 * kBlock};
    for (uint64_t s : bad) memory->MarkUnreadable(s);
    auto recorder = std::make_shared<Recorder>(memory);
    BlockCache cache(recorder);
    std::vector<uint8_t> buffer(size_t{sectors} * kSectorSize);
    for (int round = 0; round < 3; ++round) {
        // Everything up to the first damaged sector, in one read or in small ones.
        EXPECT_EQ(cache.Read(0, static_cast<uint32_t>(sectors), buffer.data()), kBlock + 5);
        EXPECT_TRUE(HoldsSectors(buffer.data(), 0, kBlock + 5));
        EXPECT_EQ(cache.Read(kBlock + 4, 1, buffer.data()), 1u);
        EXPECT_EQ(cache.Read(kBlock + 6, 1, buffer.data()), 0u);
        // The sector after the damage, and what follows to the next.
        EXPECT_EQ(cache.Read(kBlock + 7, 4 * kBlock, buffer.data()), 2 * kBlock - 7);
        EXPECT_TRUE(HoldsSectors(buffer.data(), kBlock + 7, 2 * kBlock - 7));
        EXPECT_EQ(cache.Read(3 * kBlock + 1, kBlock, buffer.data()), kBlock);
        EXPECT_TRUE(HoldsSectors(buffer.data(), 3 * kBlock + 1, kBlock));
    }
    for (uint64_t s : bad) EXPECT_EQ(recorder->Asked(s), 1) << s;

    // Healed, and forgotten (as at the next open of a file): read whole,
    // the sectors held beside the damage included.
    memory->MarkAllReadable();
    cache.ForgetDamage();
    ASSERT_EQ(cache.Read(0, static_cast<uint32_t>(sectors), buffer.data()), sectors);
    EXPECT_TRUE(HoldsSectors(buffer.data(), 0, static_cast<uint32_t>(sectors)));
    for (uint64_t s : bad) EXPECT_EQ(recorder->Asked(s), 2) << s;
}

// A read that lands behind damage not yet known in its block: the block's
// first sectors come, the damaged one stops the device, and the sector asked
// for is still read from the device, never copied from what was not filled.
TEST(BlockCache, ASectorBehindUnknownDamageInItsBlockReadsAsItIs) {
    const uint64_t sectors = 4 * kBlock;
    auto memory = Numbered(sectors);
    memory->MarkUnreadable(kBlock + 5);
    BlockCache cache(memory);
    for (uint32_t count : {1u, 3u, kBlock}) {
        std::vector<uint8_t> buffer(size_t{count} * kSectorSize, 0xEE);
        ASSERT_EQ(cache.Read(kBlock + 10, count, buffer.data()), count) << count;
        EXPECT_TRUE(HoldsSectors(buffer.data(), kBlock + 10, count)) << count;
    }
}

// An image whose calls fail as a scratched disc's do: some sectors always,
// some for the first few tries; a run that holds either fails whole.
class Flaky final : public sorvat::ImageFile {
  public:
    Flaky(uint64_t sectors, std::map<uint64_t, int> failures)
        : ImageFile(sectors), failures_(std::move(failures)) {}
    std::map<uint64_t, int> tries;  // calls of one sector alone, by sector

  protected:
    int64_t ReadRun(uint64_t first, uint32_t count, char* out) override {
        if (count == 1) ++tries[first];
        for (uint64_t s = first; s < first + count; ++s) {
            auto f = failures_.find(s);
            if (f != failures_.end() && f->second != 0) {
                if (count == 1 && f->second > 0) --f->second;
                memset(out, 0x55, size_t{count} * kSectorSize);  // bytes a failed call may leave
                return -1;
            }
        }
        for (uint32_t i = 0; i < count; ++i)
            memset(out + size_t{i} * kSectorSize, static_cast<int>(first + i), kSectorSize);
        return int64_t{count} * kSectorSize;
    }

  private:
    std::map<uint64_t, int> failures_;  // sector: tries it fails (-1: always)
};

TEST(ImageFile, AFailedRunIsReadSectorBySectorAndEachSectorTriedAFewTimes) {
    struct Case {
        const char* what;
        std::map<uint64_t, int> failures;
        uint32_t arrives;  // of 64 sectors read from 0
        std::map<uint64_t, int> tries;
    };
    const Case cases[] = {
        {"a sector that never reads", {{20, -1}}, 20, {{20, 3}}},
        {"a sector that reads on its second try", {{20, 1}}, 64, {{20, 2}}},
        {"one that reads on its third", {{20, 2}}, 64, {{20, 3}}},
        {"one that needs a fourth", {{20, 3}}, 20, {{20, 3}}},
        {"the first sector", {{0, -1}}, 0, {{0, 3}}},
    };
    for (const Case& c : cases) {
        Flaky image(100, c.failures);
        std::vector<char> buffer(64 * kSectorSize, 0);
        EXPECT_EQ(image.Read(0, 64, buffer.data()), c.arrives) << c.what;
        for (uint32_t i = 0; i < c.arrives; ++i)
            EXPECT_EQ(buffer[size_t{i} * kSectorSize + 7], static_cast<char>(i)) << c.what;
        for (const auto& [sector, count] : c.tries)
            EXPECT_EQ(image.tries[sector], count) << c.what << ", sector " << sector;
    }
}

// A scratched disc as the operating system reads it: a call over a damaged
// sector fails whole; every sector holds its own number (as Numbered's do).
class Scratched final : public sorvat::ImageFile {
  public:
    Scratched(uint64_t sectors, std::set<uint64_t> bad) : ImageFile(sectors), bad_(std::move(bad)) {}
    std::map<uint64_t, int> alone;    // calls of a damaged sector alone, by sector
    std::map<uint64_t, int> reached;  // every call holding a damaged sector, by sector

  protected:
    int64_t ReadRun(uint64_t first, uint32_t count, char* out) override {
        bool failed = false;
        for (auto s = bad_.lower_bound(first); s != bad_.end() && *s < first + count; ++s) {
            ++reached[*s];
            if (count == 1) ++alone[*s];
            failed = true;
        }
        if (failed) return -1;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t b = 0; b < kSectorSize; b += 2) {
                out[size_t{i} * kSectorSize + b] = static_cast<char>(first + i);
                out[size_t{i} * kSectorSize + b + 1] = static_cast<char>((first + i) >> 8);
            }
        return int64_t{count} * kSectorSize;
    }

  private:
    std::set<uint64_t> bad_;
};

// However the damage lies against the cache's blocks, its read-ahead, a gap
// read through and the caller's reads, a reader that steps over each sector
// that fails gets every healthy sector it asks for, with its bytes, and loses
// exactly the damaged ones; each damaged sector is asked of the device a
// bounded number of times, and not again until the damage is forgotten.
TEST(BlockCache, OnlyTheDamagedSectorsFailWhereverTheyLie) {
    constexpr uint64_t B = 2 * kBlock;  // a block boundary
    constexpr uint32_t kWindow = kBlock * BlockCache::kMaxAheadBlocks;
    struct Read {
        uint64_t first;
        uint32_t count;
        bool forget = false;  // the damage forgotten first, as at the open of a file
    };
    struct Case {
        const char* what;
        std::set<uint64_t> bad;
        std::vector<Read> reads;
    };
    // `count` sectors from each of `firsts`, one read each.
    auto each = [](std::vector<uint64_t> firsts, uint32_t count) {
        std::vector<Read> reads;
        for (uint64_t f : firsts) reads.push_back({f, count});
        return reads;
    };
    std::vector<Read> forward;  // sector by sector over the first windows of read-ahead
    for (uint64_t s = 0; s < 2 * kWindow; ++s) forward.push_back({s, 1});
    const Case cases[] = {
        {"damage at a block's start, a read after it in the block", {B}, each({B + 3}, 1)},
        {"... and in reads that start on and before it", {B}, each({B, B - 1, B + 1}, 1)},
        {"damage in a block's middle", {B + 16}, each({B + 20, B + 16, B + 15}, 1)},
        {"damage at a block's end", {B + kBlock - 1}, each({B + kBlock - 1, B + 30, B + kBlock}, 1)},
        {"two damaged sectors with one between, after both", {B, B + 2}, each({B + 3}, 1)},
        {"... between them", {B, B + 2}, each({B + 1, B + 3}, 1)},
        {"two with healthy ones between, a read over both", {B + 4, B + 9}, each({B}, kBlock)},
        {"damage at the start, middle and end of a caller's read",
         {B - 5, B + 20, B + 64},
         each({B - 5}, 70)},
        {"a caller's large read from a block boundary", {B + 40, B + 100}, each({B}, 4 * kBlock)},
        {"a read from the sector after damage", {B + 7}, each({B + 8, B + 6}, 2 * kBlock)},
        {"damage at the start, middle and end of read-ahead windows",
         {3 * kBlock, 7 * kBlock, 7 * kBlock + 100, 15 * kBlock - 1},
         forward},
        {"damage in a gap read through, at a block's start and in its middle",
         {5 * kBlock, 6 * kBlock + 9},
         each({10, 4 * kBlock + 1, 6 * kBlock + 20, 8 * kBlock + 3}, 1)},
        {"damage after a held sector, forgotten, then a read behind it (as a disc's open probes)",
         {B + 1},
         {{B, 1}, {B + kBlock, 16}, {B + 3, 1, true}, {B + 1, 1}, {B + 2, 40}}},
        {"... and read again after each forgetting",
         {B + 1},
         {{B, kBlock}, {B + 3, 1, true}, {B + 1, kBlock, true}, {B + 3, 1, true}, {B, 8}}},
    };
    constexpr uint64_t kSectors = 24 * kBlock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto disc = std::make_shared<Scratched>(kSectors, c.bad);
        BlockCache cache(disc);
        int forgotten = 0;
        auto readAll = [&](bool forgetting) {
            for (const Read& r : c.reads) {
                if (r.forget && forgetting) {
                    cache.ForgetDamage();
                    ++forgotten;
                }
                std::vector<uint8_t> buffer(size_t{r.count} * kSectorSize);
                for (uint64_t at = r.first; at < r.first + r.count;) {
                    const auto left = static_cast<uint32_t>(r.first + r.count - at);
                    const uint32_t got = cache.Read(at, left, buffer.data());
                    ASSERT_LE(got, left);
                    EXPECT_TRUE(HoldsSectors(buffer.data(), at, got)) << "from " << at;
                    for (uint64_t s = at; s < at + got; ++s)
                        EXPECT_EQ(c.bad.count(s), 0u) << "damaged sector " << s << " delivered";
                    at += got;
                    if (got < left) {
                        EXPECT_EQ(c.bad.count(at), 1u) << "healthy sector " << at << " failed";
                        ++at;
                    }
                }
            }
        };
        readAll(true);
        // Each damaged sector, between two forgettings: tried alone three
        // times at most, and held by few reads of several sectors (each of
        // those fails at a damaged sector, which is then remembered).
        const int epochs = forgotten + 1;
        const int bad = static_cast<int>(c.bad.size());
        for (uint64_t s : c.bad) {
            EXPECT_GE(disc->alone[s], 1) << "sector " << s << " never tried alone";
            EXPECT_LE(disc->alone[s], 3 * epochs) << "sector " << s;
            EXPECT_LE(disc->reached[s] - disc->alone[s], bad * epochs) << "sector " << s;
        }
        // Everything again, the damage remembered: the device is not asked.
        disc->reached.clear();
        readAll(false);
        for (uint64_t s : c.bad) EXPECT_EQ(disc->reached[s], 0) << "sector " << s << " asked again";
    }
}

// Opening a file reads its entry once per mount, however often it is opened
// and however much else is read between the opens.
TEST(Volume, AFileEntryIsReadOncePerMount) {
    kit::ImageOptions options;
    options.iso = false;
    const std::string vob = Pattern(4 << 20);  // more than the cache holds
    kit::SectorImage image = kit::BuildImage(
        {{"VIDEO_TS/VIDEO_TS.IFO", Pattern(4096)}, {"VIDEO_TS/VTS_01_1.VOB", vob}}, options);
    auto memory = std::make_shared<MemorySource>(image.sectors);
    for (const auto& [sector, bytes] : image.stored())
        if (sector < image.sectors) memcpy(memory->Sector(sector), bytes.data(), bytes.size());
    auto recorder = std::make_shared<Recorder>(memory);
    std::unique_ptr<Volume> volume;
    ASSERT_EQ(Volume::Mount(recorder, volume), Error::kNone);
    const uint64_t entry = image.where.at("entry:VIDEO_TS/VTS_01_1.VOB");
    std::vector<char> buffer(10000);
    for (int open = 0; open < 5; ++open) {
        Node node;
        ASSERT_EQ(volume->Lookup("video_ts\\vts_01_1.vob", node), Error::kNone);
        FileReader reader(volume->source(), node);
        // Past the first megabyte, in the pieces a host reads: more than
        // the cache holds.
        for (uint64_t at = 1 << 20; at < vob.size(); at += 10000) {
            uint32_t done = 0;
            ASSERT_EQ(reader.Read(at, buffer.data(), 10000, &done), Error::kNone);
            ASSERT_EQ(done, std::min<uint64_t>(10000, vob.size() - at));
            ASSERT_EQ(memcmp(buffer.data(), vob.data() + at, done), 0) << at;
        }
    }
    EXPECT_EQ(recorder->Asked(entry), 1);
}

}  // namespace
