#pragma once
// The state machine behind an on-screen keyboard: the layer shown, the effects of key
// presses on the text client, layer keys, one-shot layers, locking a layer with a double
// tap, and holding a layer key while typing or sliding to another key. It draws nothing
// and has no clock: the keyboard view reports presses, holds and releases with the
// times they happened, and applies the effects it gets back.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/layouts/onscreen_layout.h"

namespace kavor {

class KeyboardEngine {
 public:
  // Two timed taps on the same layer key at most this many seconds apart lock its layer.
  static constexpr double doubleTapWindow = 0.3;

  // What the caller does to the text client, in order.
  struct Effect {
    enum class Kind { insert, deleteBackward, nextInputMode };
    Kind kind;
    std::string text;  // for insert

    static Effect insert(std::string text) { return {Kind::insert, std::move(text)}; }
    static Effect deleteBackward() { return {Kind::deleteBackward, {}}; }
    static Effect nextInputMode() { return {Kind::nextInputMode, {}}; }
    friend bool operator==(const Effect&, const Effect&) = default;
  };

  // A key held down: the layer to go back to when the hold ends after something was typed.
  struct Hold {
    std::string origin;
  };

  // `layout` should be validated; the engine starts on its initial layer.
  explicit KeyboardEngine(Layout layout);

  const Layout& layout() const { return layout_; }
  const std::string& layerID() const { return layerID_; }
  bool isLocked() const { return isLocked_; }
  // The layer whose id is `layerID`, else the layout's first layer.
  const Layer& layer() const;

  // A tap on a key.
  std::vector<Effect> press(const Key& key);
  // A key goes down and stays down at `time` (seconds, on the caller's clock).
  Hold beginHold(const Key& key, double time);
  // The held key is released on the key now under the finger, or on none.
  std::vector<Effect> endHold(const Hold& hold, const std::optional<Key>& releasedOn);

 private:
  struct LayerTap {
    std::string target;
    double time;
  };

  void switchLayer(const Key& key, std::optional<double> time);

  Layout layout_;
  std::string layerID_;
  bool isLocked_ = false;
  bool isHolding_ = false;
  bool typedDuringHold_ = false;
  std::optional<LayerTap> lastLayerTap_;
};

std::ostream& operator<<(std::ostream& out, const KeyboardEngine::Effect& effect);

}  // namespace kavor
