// SHA-256 as FIPS 180-4 defines it: the portable block function, and the
// choice between it and the processor's SHA instructions (sha256_x86.cpp).
#include <cstdlib>
#include <cstring>

#include "digest.h"
#include "sha256_engines.h"

namespace cli {

namespace sha256 {

// The extern declaration in sha256_engines.h gives this const array external linkage, so the
// hardware block function loads the same constants, four at a time from any multiple of four. The
// entries must stay in round order.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

// `n` must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// word.
inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads byte by byte, so neither the host's byte order nor the alignment of `p` matters: 61 62 63
// 80 gives 0x61626380.
inline uint32_t BigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

// The eight working variables are not moved along each round: the names
// rotate through the calls of ROUND instead, eight rounds a turn.
#define ROUND(a, b, c, d, e, f, g, h, i)                                                        \
    do {                                                                                        \
        const uint32_t t1 = h + (RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25)) + \
                            (g ^ (e & (f ^ g))) + kRound[i] + w[i];                             \
        const uint32_t t2 = (RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22)) +     \
                            ((a & b) | (c & (a | b)));                                          \
        d += t1;                                                                                \
        h = t1 + t2;                                                                            \
    } while (0)

// Folds whole 64-byte blocks into `state`, in order, each starting from the result of the one
// before. A count of 0 leaves the state as it was; padding has to be in the blocks already.
void CompressSoftware(uint32_t* state, const uint8_t* p, size_t count) {
    for (; count > 0; --count, p += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = BigEndian(p + 4 * i);
        // Each word is made from four earlier ones, so the loop must run upwards: w[16] takes
        // w[0], w[1], w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 =
                RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 =
                RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // The rounds work on copies, because the state from before the block is needed again for
        // the sums at the end.
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; i += 8) {
            // A round writes only its `d` and `h`. The new first variable lands in `h`, which the
            // next call therefore names first; after eight calls each name is back in its own
            // place, so the loop can repeat and the sums below match.
            ROUND(a, b, c, d, e, f, g, h, i + 0);
            ROUND(h, a, b, c, d, e, f, g, i + 1);
            ROUND(g, h, a, b, c, d, e, f, i + 2);
            ROUND(f, g, h, a, b, c, d, e, i + 3);
            ROUND(e, f, g, h, a, b, c, d, i + 4);
            ROUND(d, e, f, g, h, a, b, c, i + 5);
            ROUND(c, d, e, f, g, h, a, b, i + 6);
            ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        // The sums wrap modulo 2^32, as SHA-256 requires and unsigned arithmetic gives.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef ROUND

}  // namespace sha256

// The software function is the default and is replaced only when the hardware one is both wanted
// and available, so asking for kHardware on a processor without it still gives a correct digest.
Sha256::Sha256(Engine engine)
    : BlockDigest(true), compress_(sha256::CompressSoftware), state_{0x6a09e667, 0xbb67ae85,
                                                                     0x3c6ef372, 0xa54ff53a,
                                                                     0x510e527f, 0x9b05688c,
                                                                     0x1f83d9ab, 0x5be0cd19} {
    if (engine == kAuto) engine = Chosen();
    if (engine == kHardware && HardwareAvailable()) compress_ = sha256::CompressHardware;
}

// The processor is asked once, on the first call; the answer is kept for the whole run.
bool Sha256::HardwareAvailable() {
    static const bool available = sha256::HardwareFound();
    return available;
}

// The environment is read on the first call only, so a later change has no effect. Just the exact
// value "software" forces a choice; with another value, or none, the processor decides.
Sha256::Engine Sha256::Chosen() {
    static const Engine chosen = [] {
        const char* forced = std::getenv("TOLVANE_SHA256");
        if (forced != nullptr && std::strcmp(forced, "software") == 0) return kSoftware;
        return HardwareAvailable() ? kHardware : kSoftware;
    }();
    return chosen;
}

void Sha256::Blocks(const uint8_t* blocks, size_t count) { compress_(state_, blocks, count); }

// Eight words of 32 bits make the 256-bit digest.
std::string Sha256::Finish() { return Close(state_, 8); }

}  // namespace cli
