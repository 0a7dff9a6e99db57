// SHA-256 by the processor's SHA instructions and by the portable code: the
// published vectors on both, and the two held to each other on lengths around
// the block boundaries, fed in pieces split at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "digest.h"

namespace {

using cli::Sha256;

// Feeds the data in chunks of `piece` bytes and a shorter last one: 130 bytes in pieces of 64 go
// in as 64, 64 and 2. Empty data never reaches Update, so Finish alone must give the digest of
// nothing. With data present, `piece` must not be 0, or the loop would not advance.
std::string Hex(Sha256::Engine engine, const std::string& data, size_t piece) {
    Sha256 sha(engine);
    for (size_t at = 0; at < data.size(); at += piece)
        sha.Update(data.data() + at, std::min(piece, data.size() - at));
    return sha.Finish();
}

// The portable engine is listed on any processor, the hardware one only where it can run.
std::vector<Sha256::Engine> Engines() {
    std::vector<Sha256::Engine> engines = {Sha256::kSoftware};
    if (Sha256::HardwareAvailable()) engines.push_back(Sha256::kHardware);
    return engines;
}

TEST(Sha256, PublishedVectorsOnEachEngine) {
    if (!Sha256::HardwareAvailable()) {
        std::printf("this processor has no SHA instructions: the portable code alone\n");
    } else if (std::getenv("TOLVANE_SHA256") == nullptr) {
        // Checked only with the variable unset, so a run that sets it makes no claim about the
        // engine chosen.
        EXPECT_EQ(Sha256::Chosen(), Sha256::kHardware);
    }
    const struct {
        std::string data;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // One byte at a time makes the engine gather blocks itself, 64 is exactly one block, and 1 <<
    // 20 exceeds the longest vector, so that goes in with one call.
    for (Sha256::Engine engine : Engines())
        for (const auto& c : cases)
            for (size_t piece : {size_t(1), size_t(64), size_t(1) << 20}) {
                // Spares a million one-byte updates per engine.
                if (c.data.size() > 1000 && piece == 1) continue;
                EXPECT_EQ(Hex(engine, c.data, piece), c.hex)
                    << (engine == Sha256::kHardware ? "hardware" : "software") << ", "
                    << c.data.size() << " bytes in pieces of " << piece;
            }
}

TEST(Sha256, HardwareAndSoftwareAgreeAroundBlockBoundaries) {
    if (!Sha256::HardwareAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
    // A fixed seed, so that a failing length and its cuts come back on the next run.
    std::mt19937 random(20261219);
    // One byte in front, so that the blocks read lie off any alignment.
    std::string buffer((1 << 20) + 64 * 3 + 2, '\0');
    for (char& c : buffer) c = char(random());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // The longest length is (1 << 20) + 193; with the byte in front it ends exactly at the end of
    // the buffer.
    for (size_t n : {size_t(1 << 20) + 1, size_t(1 << 20) + 63, size_t(1 << 20) + 64 * 3 + 1})
        lengths.push_back(n);
    const char* data = buffer.data() + 1;
    // Pieces cut at random points: some short of a block, some of many.
    auto cut = [&](Sha256::Engine engine, size_t n) {
        // Both ends and up to three points between them. Equal neighbours are kept, so empty
        // updates are tried as well.
        std::vector<size_t> cuts = {0, n};
        for (int i = 0; i < 3 && n > 0; ++i) cuts.push_back(random() % (n + 1));
        std::sort(cuts.begin(), cuts.end());
        Sha256 sha(engine);
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
            sha.Update(data + cuts[i], cuts[i + 1] - cuts[i]);
        return sha.Finish();
    };
    for (size_t n : lengths) {
        // A piece of n + 1 is longer than the data, so the reference digest is fed in one call.
        const std::string whole = Hex(Sha256::kSoftware, std::string(data, n), n + 1);
        EXPECT_EQ(cut(Sha256::kHardware, n), whole) << n << " bytes";
        EXPECT_EQ(cut(Sha256::kSoftware, n), whole) << n << " bytes";
    }
}

}  // namespace
