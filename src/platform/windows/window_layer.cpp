/*
 * Keeps the process's one window layer in a function-local static, made headless on first use, and
 * supplies two defaults a layer may inherit: a headless document window and a conversion from
 * device pixels.
 */
#include "platform/windows/window_layer.h"

#include <algorithm>

#include "platform/windows/headless_document_window.h"
#include "platform/windows/headless_windows.h"

namespace kavor {

namespace {
std::shared_ptr<WindowLayer>& currentLayer() {
  static std::shared_ptr<WindowLayer> layer;
  return layer;
}
}  // namespace

WindowLayer& WindowLayer::current() { return *currentShared(); }

std::shared_ptr<WindowLayer> WindowLayer::currentShared() {
  auto& layer = currentLayer();
  if (!layer) layer = std::make_shared<HeadlessWindowLayer>();
  return layer;
}

std::unique_ptr<DocumentWindow> WindowLayer::makeDocumentWindow() { return std::make_unique<HeadlessDocumentWindow>(); }

Rect WindowLayer::fromDevicePixels(const Rect& pixels) const {
  double top = 0;
  for (const Screen& s : screens()) top = std::max(top, s.frame.maxY());
  // With the highest screen edge at 1080, a rectangle at y 100 and 20 high lands at 1080 - 120 =
  // 960.
  const Rect r = pixels.standardized();
  return Rect(r.minX(), top - r.maxY(), r.width(), r.height());
}

void WindowLayer::setCurrent(std::shared_ptr<WindowLayer> layer) { currentLayer() = std::move(layer); }

}  // namespace kavor
