/*
 * Reads a property list through libplist into a sorted map of its top-level strings, and writes
 * such a map back as XML. Only the map survives reading, so a list that is read and written again
 * loses its values of other types. The libplist trees live only within a call, held by a handle
 * that frees them.
 */
#include "platform/system/info_plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/files/atomic_file.h"

namespace kavor {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// Property lists are small; anything larger than this is not one of ours.
constexpr std::streamsize maxPlistBytes = 4 << 20;

}  // namespace

std::optional<InfoPlist> InfoPlist::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  // One byte beyond the limit shows an oversized file without asking for its size: 4194304 bytes
  // pass, 4194305 do not.
  bytes.resize(maxPlistBytes + 1);
  in.read(bytes.data(), maxPlistBytes + 1);
  std::streamsize got = in.gcount();
  if (got <= 0 || got > maxPlistBytes) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));

  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // Owned before the checks, so the early returns free the tree too; the handle skips a null root.
  PlistHandle owner(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

  InfoPlist list;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  if (!it) return list;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, it, &key, &value);
    // A null key marks the end of the dictionary.
    if (!key) break;
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      if (text) {
        // The map copies key and text, so both C strings can be freed afterwards.
        list.strings_[key] = text;
        std::free(text);
      }
    }
    std::free(key);
  }
  std::free(it);
  return list;
}

std::optional<InfoPlist> InfoPlist::ofBundle(const std::filesystem::path& bundleFolder) {
  return read(bundleFolder / "Contents" / "Info.plist");
}

std::optional<std::string> InfoPlist::string(const std::string& key) const {
  auto it = strings_.find(key);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

bool InfoPlist::write(const std::filesystem::path& file) const {
  PlistHandle root(plist_new_dict());
  for (const auto& [key, value] : strings_) {
    // The dictionary takes over the new string node; freeing the root frees it as well.
    plist_dict_set_item(root.get(), key.c_str(), plist_new_string(value.c_str()));
  }
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) return false;
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return writeFileAtomically(file, text);
}

}  // namespace kavor
