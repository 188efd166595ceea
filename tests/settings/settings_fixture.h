#pragma once
// What the settings tests share: a temporary home with a fresh store, the in-memory hot-key
// layer wired to a model, real picture fonts (the system's Noto Sans Mongolian, small script
// faces made at build time, one of them "downloaded" into the store's font folder and one
// installed for fontconfig), and a way to run the main context until something has happened.
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/front_end/hot_keys.h"
#include "app/store/store.h"
#include "platform/input/fake_hot_keys.h"
#include "pictures/virora_faces.h"
#include "settings/settings_hooks.h"
#include "support/temp_home.h"
#include "update/manifests/font_manifest.h"
#include "update/updaters/font_updater.h"

namespace kavor::testing {

// The small script faces tools/make_test_fonts.py writes.
inline std::filesystem::path testFont(const std::string& name) { return std::filesystem::path(KAVOR_TEST_FONTS) / name; }

// The downloaded family of the fixture and the installed one.
inline const std::string downloadedFamily = "Kavor Test Script";
inline const std::string installedFamily = "Kavor Two Styles";

// Makes "Kavor Two Styles" an installed family of this process, as fontconfig lists it.
inline void installTestFamily() {
  static const bool installed = [] {
    for (const char* file : {"bold-first-bold.ttf", "bold-first-regular.ttf"})
      FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(testFont(file).c_str()));
    return true;
  }();
  (void)installed;
}

// A made-up digest of a name: its bytes in hexadecimal, padded with zeros to 64 digits.
inline std::string digestOf(const std::string& name) {
  static const char* hex = "0123456789abcdef";
  std::string digest;
  for (unsigned char c : name.substr(0, 32)) digest += {hex[c >> 4], hex[c & 15]};
  return digest + std::string(64 - digest.size(), '0');
}
// The id of a licence file listed under `name`.
inline std::string licenceId(const std::string& name) { return digestOf(name) + ".txt"; }

// One font of an active release: its family, the file copied in, its licence text if any.
struct ActiveFont {
  std::string family;
  std::filesystem::path source;
  std::optional<std::string> licence;
  std::string licenceName = "OFL.txt";
};

// Writes the font folder's "active.json" and files as the font updater leaves them; fonts
// that share a licence name share its file. Answers the folder.
inline std::filesystem::path writeActiveFonts(const std::vector<ActiveFont>& fonts) {
  namespace fs = std::filesystem;
  const fs::path folder = *Store::fontDirectory();
  fs::create_directories(folder / "files");
  FontRelease release;
  for (const ActiveFont& font : fonts) {
    FontRelease::Font f;
    f.family = font.family;
    f.postScriptName = font.family;
    f.file = font.source.filename().string();
    f.size = 1;
    f.sha256 = digestOf(font.source.filename().string() + "#" + font.family);
    f.path = "/ime/mac/fonts/files/" + f.sha256;
    fs::copy_file(font.source, folder / "files" / FontRelease::localName(f.download()),
                  fs::copy_options::overwrite_existing);
    if (font.licence) {
      FontRelease::File licence{font.licenceName, 1, digestOf(font.licenceName), ""};
      licence.path = "/ime/mac/fonts/files/" + licence.sha256;
      std::ofstream(folder / "files" / FontRelease::localName(licence), std::ios::binary) << *font.licence;
      f.licence = licence;
    }
    release.fonts.push_back(f);
  }
  std::ofstream(folder / "active.json") << release.encode();
  return folder;
}

// The picture faces made of the active downloaded fonts, as the program makes them.
inline ViroraFaces facesOfActiveFonts() {
  std::vector<std::filesystem::path> files;
  if (auto folder = Store::fontDirectory())
    for (const DownloadedFont& font : FontUpdater::active(*folder)) files.push_back(font.url);
  return ViroraFaces::load(files, ViroraFaces::systemNoto());
}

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
    installTestFamily();
    // One downloaded font with its licence; the faces follow the folder when it changes.
    writeActiveFonts({{downloadedFamily, testFont("script-a.ttf"), "SIL Open Font License, Version 1.1\n"}});
    useFacesOfTheFolder();
  }
  ~SettingsSandbox() {
    drain();
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    HotKeyLayer::setCurrent(nullptr);
    SettingsHooks::current() = SettingsHooks();
    Store::resetForTesting();
  }
  // Makes the faces anew from the font folder, as a font update does.
  void useFacesOfTheFolder() {
    auto faces = std::make_shared<ViroraFaces>(facesOfActiveFonts());
    SettingsHooks::current().faces = [faces] { return *faces; };
  }
  TempHome home;
  std::shared_ptr<FakeHotKeyLayer> layer;
};

}  // namespace kavor::testing
