// MD5 and SHA-256 of a byte stream, fed in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cli {

class Digest {
  public:
    virtual ~Digest() = default;
    virtual void Update(const void* data, size_t size) = 0;
    // Lower-case hexadecimal of the digest; ends the computation.
    virtual std::string Finish() = 0;
};

// The part both digests share: 64-byte blocks fed from pieces of any size,
// the closing pad with the message length in bits, and the hexadecimal text
// of the state words. The two differ in their block function and in the byte
// order of the length and of the words. Whole blocks of a piece go to the
// block function in one call.
class BlockDigest : public Digest {
  public:
    void Update(const void* data, size_t size) override;

  protected:
    explicit BlockDigest(bool bigEndian) : bigEndian_(bigEndian) {}
    // `count` consecutive 64-byte blocks.
    virtual void Blocks(const uint8_t* blocks, size_t count) = 0;
    // Pads the message and gives the hexadecimal of `words`.
    std::string Close(const uint32_t* words, size_t count);

  private:
    const bool bigEndian_;
    uint64_t length_ = 0;
    uint8_t buffer_[64];
    size_t used_ = 0;
};

class Md5 : public BlockDigest {
  public:
    Md5();
    std::string Finish() override;

  private:
    void Blocks(const uint8_t* blocks, size_t count) override;
    uint32_t state_[4];
};

// SHA-256 through the processor's SHA instructions where it has them (x86
// with the SHA extensions and SSE4.1), else in portable code; both give the
// same digest. TOLVANE_SHA256=software in the environment (read once per
// process) makes kAuto the portable code, for comparing the two.
class Sha256 : public BlockDigest {
  public:
    enum Engine { kAuto, kSoftware, kHardware };
    // kHardware where HardwareAvailable() is false is the portable code.
    explicit Sha256(Engine engine = kAuto);
    std::string Finish() override;

    // Whether this processor has the instructions and this build the code.
    static bool HardwareAvailable();
    // What kAuto is in this process: kHardware or kSoftware.
    static Engine Chosen();

    using Compress = void (*)(uint32_t* state, const uint8_t* blocks, size_t count);

  private:
    void Blocks(const uint8_t* blocks, size_t count) override;
    Compress compress_;
    uint32_t state_[8];
};

// "md5" or "sha256"; null for any other name.
std::unique_ptr<Digest> MakeDigest(const std::string& name);

}  // namespace cli
