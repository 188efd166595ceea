// The frame decoder of our inter-process layer over arbitrary bodies: it must refuse or
// decode without reading past the input, and what it decodes must encode to the same body.
// The same bytes then go through the stream reader as a stream of frames, in pieces whose
// sizes the bytes themselves choose: every frame it hands out must be the one the decoder
// makes of those bytes, and its room must never pass what arrived by more than the first room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ipc/ipc_frame.h"

namespace {

void readAsStream(const uint8_t* data, size_t size) {
  kavor::IpcFrameReader reader;
  size_t at = 0;
  size_t frameStart = 0;
  size_t sinceFrame = 0;
  while (at < size) {
    auto room = reader.room();
    if (room.empty()) std::abort();
    size_t piece = 1 + data[at] % 61;
    piece = std::min<size_t>({piece, room.size(), size - at});
    std::memcpy(room.data(), data + at, piece);
    at += piece;
    sinceFrame += piece;
    if (reader.held() > sinceFrame + 64 * 1024) std::abort();
    auto step = reader.took(piece);
    if (step == kavor::IpcFrameReader::Step::malformed) return;
    if (step == kavor::IpcFrameReader::Step::frame) {
      auto frame = reader.take();
      const uint8_t* body = data + frameStart + kavor::IpcFrame::headerSize;
      auto again = kavor::IpcFrame::decode({body, at - frameStart - kavor::IpcFrame::headerSize});
      if (!again || !(*again == frame)) std::abort();
      frameStart = at;
      sinceFrame = 0;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAsStream(data, size);
  auto frame = kavor::IpcFrame::decode(std::span<const uint8_t>(data, size));
  if (!frame) return 0;
  auto again = frame->encoded();
  if (again.size() != size + kavor::IpcFrame::headerSize) std::abort();
  for (size_t i = 0; i < size; ++i) {
    if (again[i + kavor::IpcFrame::headerSize] != data[i]) std::abort();
  }
  return 0;
}
