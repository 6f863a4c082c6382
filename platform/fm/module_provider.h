// Hands an AdPlug player a module's bytes where they lie; nothing is copied.
#ifndef STORMQUILL_PLATFORM_FM_MODULE_PROVIDER_H
#define STORMQUILL_PLATFORM_FM_MODULE_PROVIDER_H

#include <adplug/fprovide.h>
#include <binstr.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fm {

class ModuleProvider final : public CFileProvider {
 public:
  ModuleProvider(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  binistream* open(std::string) const override {
    // The stream only reads, whatever its constructor's signature says.
    return new binisstream(const_cast<uint8_t*>(bytes_), size_);
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

}  // namespace fm

#endif
