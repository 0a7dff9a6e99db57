// SHA-256 blocks through the x86 SHA extensions. Only these functions are
// compiled for those instructions (and SSSE3/SSE4.1): the rest of the tool
// runs on any processor, and CompressHardware is called only once CPUID has
// said the processor has them.
#include "sha256_engines.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace cli::sha256 {

#ifdef TOLVANE_SHA_X86

bool HardwareFound() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

#define TOLVANE_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four rounds from the message words `w` (in the order of the message) and
// the round constants from `i`. The state is held as the instructions want
// it: `abef` (a, b, e, f in the high to low words) and `cdgh`.
TOLVANE_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int i) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + i));
    const __m128i wk = _mm_add_epi32(w, k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
}

// Message words 16 on from the four groups of four before them: `w0` (the
// oldest) becomes the next group.
TOLVANE_SHA_TARGET inline void NextWords(__m128i& w0, __m128i w1, __m128i w2, __m128i w3) {
    const __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
    w0 = _mm_sha256msg2_epu32(t, w3);
}

}  // namespace

// On 32-bit Windows the stack is kept to 4 bytes only: the function aligns its
// own, for the vectors it may spill.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
TOLVANE_SHA_TARGET void
CompressHardware(uint32_t* state, const uint8_t* p, size_t count) {
    // Bytes of each word in the message order, as the words are big-endian.
    // The state comes as a..h in memory order (d c b a and h g f e from the
    // high word down) and goes to and from abef and cdgh.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
    for (; count > 0; --count, p += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        const __m128i* block = reinterpret_cast<const __m128i*>(p);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block + 0), swap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), swap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), swap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), swap);
        FourRounds(abef, cdgh, w0, 0);
        FourRounds(abef, cdgh, w1, 4);
        FourRounds(abef, cdgh, w2, 8);
        FourRounds(abef, cdgh, w3, 12);
        for (int i = 16; i < 64; i += 16) {
            NextWords(w0, w1, w2, w3);
            FourRounds(abef, cdgh, w0, i);
            NextWords(w1, w2, w3, w0);
            FourRounds(abef, cdgh, w1, i + 4);
            NextWords(w2, w3, w0, w1);
            FourRounds(abef, cdgh, w2, i + 8);
            NextWords(w3, w0, w1, w2);
            FourRounds(abef, cdgh, w3, i + 12);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool HardwareFound() { return false; }
void CompressHardware(uint32_t*, const uint8_t*, size_t) {}

#endif

}  // namespace cli::sha256
