#include "core/layouts/keyboard_engine.h"

#include <utility>

namespace kavor {

KeyboardEngine::KeyboardEngine(Layout layout) : layout_(std::move(layout)) { layerID_ = layout_.initialLayer; }

const Layer& KeyboardEngine::layer() const {
  if (const Layer* l = layout_.layer(layerID_)) return *l;
  if (!layout_.layers.empty()) return layout_.layers.front();
  // Only a hand-made layout without layers gets here; it shows an empty layer.
  static const Layer empty;
  return empty;
}

std::vector<KeyboardEngine::Effect> KeyboardEngine::press(const Key& key) {
  if (key.text) {
    // The text wins over any action the key also has.
    if (isHolding_) {
      typedDuringHold_ = true;
    } else if (!isLocked_) {
      if (const auto& back = layer().returnsTo) {
        layerID_ = *back;
        isLocked_ = false;
      }
    }
    return {Effect::insert(*key.text)};
  }
  if (!key.action) return {};
  switch (*key.action) {
    case Key::Action::deleteKey:
      return {Effect::deleteBackward()};
    case Key::Action::space:
      if (isHolding_) {
        typedDuringHold_ = true;
      } else if (const auto& back = layer().spaceReturnsTo) {
        // A space leaves even a locked layer.
        layerID_ = *back;
        isLocked_ = false;
      }
      return {Effect::insert(" ")};
    case Key::Action::returnKey:
      return {Effect::insert("\n")};
    case Key::Action::globe:
      return {Effect::nextInputMode()};
    case Key::Action::layer:
      if (key.to) switchLayer(key, std::nullopt);
      return {};
    case Key::Action::nextForm:
    case Key::Action::emoji:
      return {};
  }
  return {};
}

void KeyboardEngine::switchLayer(const Key& key, std::optional<double> time) {
  if (!key.to) return;
  const std::string target = *key.to;
  std::optional<std::string> targetReturn;
  if (const Layer* l = layout_.layer(target)) targetReturn = l->returnsTo;

  if (!time) {
    // An untimed tap breaks any double tap in progress.
    lastLayerTap_.reset();
  } else {
    const bool doubleTap =
        lastLayerTap_ && lastLayerTap_->target == target && *time - lastLayerTap_->time <= doubleTapWindow;
    lastLayerTap_ = LayerTap{target, *time};
    if (doubleTap && targetReturn) {
      layerID_ = target;
      isLocked_ = true;
      lastLayerTap_.reset();
      return;
    }
  }

  if (target != layerID_) {
    layerID_ = target;
  } else if (targetReturn) {
    layerID_ = *targetReturn;  // the key of the layer shown toggles back
  }
  isLocked_ = false;
}

KeyboardEngine::Hold KeyboardEngine::beginHold(const Key& key, double time) {
  const std::string before = layerID_;
  switchLayer(key, time);
  isHolding_ = true;
  typedDuringHold_ = false;
  if (key.to && *key.to == before) return Hold{layerID_};
  return Hold{before};
}

std::vector<KeyboardEngine::Effect> KeyboardEngine::endHold(const Hold& hold, const std::optional<Key>& releasedOn) {
  std::vector<Effect> effects;
  // Sliding onto another key types it as part of the hold; sliding onto a layer key does nothing.
  if (releasedOn && releasedOn->action != Key::Action::layer) effects = press(*releasedOn);
  isHolding_ = false;
  if (typedDuringHold_ && !isLocked_) {
    layerID_ = hold.origin;
    isLocked_ = false;
  }
  typedDuringHold_ = false;
  return effects;
}

std::ostream& operator<<(std::ostream& out, const KeyboardEngine::Effect& effect) {
  switch (effect.kind) {
    case KeyboardEngine::Effect::Kind::insert:
      return out << "insert(\"" << effect.text << "\")";
    case KeyboardEngine::Effect::Kind::deleteBackward:
      return out << "deleteBackward";
    case KeyboardEngine::Effect::Kind::nextInputMode:
      return out << "nextInputMode";
  }
  return out;
}

}  // namespace kavor
