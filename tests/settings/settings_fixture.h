#pragma once
// What the settings tests share: a temporary home with a fresh store, the in-memory hot-key
// layer wired to a model, a font source of known families with simple thumbnails, and a
// way to run the main context until something has happened.
#include <glib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/hot_keys.h"
#include "app/store.h"
#include "platform/fake_hot_keys.h"
#include "settings/font_source.h"
#include "settings/settings_hooks.h"
#include "support/temp_home.h"

namespace kavor::testing {

// Families by name: "known" ones (as if downloaded) and "installed" ones (found by the
// search); anything else resolves to Noto. A face named in `failing` draws nothing.
class FixtureFonts : public FontSource {
 public:
  std::vector<std::string> known;
  std::set<std::string> installed;
  std::set<std::string> failing;
  std::atomic<int> searches{0};
  std::atomic<int> drawings{0};
  // Set to hold every search until released (the order of two searches).
  std::function<void(int)> beforeSearchAnswers;

  std::vector<std::string> knownFamilies() override { return known; }
  ResolvedFace resolve(const FontChoice& font) override {
    if (font.family() && (installed.contains(*font.family()) ||
                          std::find(known.begin(), known.end(), *font.family()) != known.end()))
      return {"/fonts/" + *font.family() + ".ttf", true, *font.family()};
    return {"NotoSansMongolian-Regular", font.isNoto(), "Noto Sans Mongolian"};
  }
  std::optional<Bitmap> thumbnail(const ResolvedFace& face, const std::string&, double width, double scale) override {
    ++drawings;
    if (failing.contains(face.family)) return std::nullopt;
    return Bitmap::make(int(width * scale), int(width * scale));
  }
  std::vector<std::string> scriptFamilies(const std::set<std::string>& besides) override {
    const int n = ++searches;
    std::vector<std::string> found;
    {
      std::lock_guard guard(lock);
      for (const std::string& f : installed)
        if (!besides.contains(f)) found.push_back(f);
    }
    if (beforeSearchAnswers) beforeSearchAnswers(n);
    return found;
  }
  std::mutex lock;
};

// Runs the default main context until `done` answers true (or a generous limit of turns
// passes without it, so a fault fails the test instead of hanging it).
inline bool runUntil(const std::function<bool()>& done) {
  for (int turns = 0; turns < 200000; ++turns) {
    if (done()) return true;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

// Runs what is ready on the main context now.
inline void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class SettingsSandbox {
 public:
  SettingsSandbox() {
    Store::resetForTesting();
    layer = std::make_shared<FakeHotKeyLayer>();
    HotKeyLayer::setCurrent(layer);
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    HotKeyHooks::current().shortcut = [](Shortcut s) { return Store::shortcut(s); };
    SettingsHooks::current() = SettingsHooks();
    SettingsHooks::current().program = "/usr/bin/kavor-test";
    fonts = std::make_shared<FixtureFonts>();
    FontSource::setCurrent(fonts);
  }
  ~SettingsSandbox() {
    drain();
    FontSource::setCurrent(nullptr);
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    HotKeyLayer::setCurrent(nullptr);
    SettingsHooks::current() = SettingsHooks();
    Store::resetForTesting();
  }
  TempHome home;
  std::shared_ptr<FakeHotKeyLayer> layer;
  std::shared_ptr<FixtureFonts> fonts;
};

}  // namespace kavor::testing
