// The two block functions of SHA-256 (tools/sha256.cpp, tools/sha256_x86.cpp),
// each taking `count` consecutive 64-byte blocks into `state` (eight words).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli::sha256 {

extern const uint32_t kRound[64];

void CompressSoftware(uint32_t* state, const uint8_t* blocks, size_t count);

// Whether the processor has the SHA extensions, SSSE3 and SSE4.1, and this
// build the code for them; CompressHardware is called only where it has.
bool HardwareFound();
void CompressHardware(uint32_t* state, const uint8_t* blocks, size_t count);

}  // namespace cli::sha256
