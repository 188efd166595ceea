/*
 * Holds the process's layer in one function-local static slot, filled with an in-memory layer when
 * first asked for while empty.
 */
#include "platform/input/hot_key_layer.h"

#include "platform/input/fake_hot_keys.h"

namespace kavor {

namespace {
std::shared_ptr<HotKeyLayer>& currentLayer() {
  static std::shared_ptr<HotKeyLayer> layer;
  return layer;
}
}  // namespace

HotKeyLayer& HotKeyLayer::current() {
  auto& layer = currentLayer();
  if (!layer) layer = std::make_shared<FakeHotKeyLayer>();
  return *layer;
}

// After a null, the next current() makes a fresh in-memory layer.
void HotKeyLayer::setCurrent(std::shared_ptr<HotKeyLayer> layer) { currentLayer() = std::move(layer); }

}  // namespace kavor
