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

class Md5 : public Digest {
  public:
    Md5();
    void Update(const void* data, size_t size) override;
    std::string Finish() override;

  private:
    void Block(const uint8_t* block);
    uint32_t state_[4];
    uint64_t length_ = 0;
    uint8_t buffer_[64];
    size_t used_ = 0;
};

class Sha256 : public Digest {
  public:
    Sha256();
    void Update(const void* data, size_t size) override;
    std::string Finish() override;

  private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint64_t length_ = 0;
    uint8_t buffer_[64];
    size_t used_ = 0;
};

// "md5" or "sha256"; null for any other name.
std::unique_ptr<Digest> MakeDigest(const std::string& name);

}  // namespace cli
