// The frame decoder of our inter-process layer over arbitrary bodies: it must refuse or
// decode without reading past the input, and what it decodes must encode to the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ipc_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto frame = kavor::IpcFrame::decode(std::span<const uint8_t>(data, size));
  if (!frame) return 0;
  auto again = frame->encoded();
  if (again.size() != size + kavor::IpcFrame::headerSize) std::abort();
  for (size_t i = 0; i < size; ++i) {
    if (again[i + kavor::IpcFrame::headerSize] != data[i]) std::abort();
  }
  return 0;
}
