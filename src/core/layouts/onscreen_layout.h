#pragma once
// On-screen keyboard layouts: the model of a layout file (layers of key rows, what each
// key types or does, the writing-assist switches it wants), the known layout ids, and
// loading with validation from the folder "layouts" of the core resource bundle.
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/bundle.h"

namespace kavor {

// The ids of the shipped layouts. Used like an enumeration (`LayoutID::kavor`), with the
// raw value of each case as the layout's file name.
class LayoutID {
 public:
  enum Case { kavor, mns, kavorLatin, classic, vowelRow };

  constexpr LayoutID(Case c) : case_(c) {}  // implicit, so that cases read like an enum
  constexpr Case value() const { return case_; }
  friend constexpr bool operator==(LayoutID, LayoutID) = default;

  // "kavor", "mns-7004", "kavor-latin", "classic", "vowel-row".
  std::string rawValue() const;
  // A raw value (case-sensitive), else an old id that a current layout replaced; else absent.
  static std::optional<LayoutID> fromRawValue(std::string_view text);
  static const std::array<LayoutID, 5>& allCases();
  // Old layout ids and the layout that replaces each.
  static const std::map<std::string, LayoutID>& successors();
  // Old ids of layouts that had no candidate bar; kept for reference.
  static const std::set<std::string>& withoutBar();

 private:
  Case case_;
};

std::ostream& operator<<(std::ostream& out, LayoutID id);

// The writing-assist switches a layout wants.
struct Assist {
  bool autoJoin = false;
  bool fixSpellings = false;
  bool mergeNg = false;
  bool suffixBar = false;
  bool twoBelly = false;

  bool fuses() const { return autoJoin || suffixBar; }
  friend bool operator==(const Assist&, const Assist&) = default;
};

struct Key {
  // What a key does instead of typing. `deleteKey` and `returnKey` stand for the raw
  // values "delete" and "return", which are C++ keywords.
  enum class Action { deleteKey, space, returnKey, globe, layer, nextForm, emoji };

  std::optional<std::string> text;
  std::optional<Action> action;
  std::optional<std::string> to;
  std::optional<std::string> label;
  std::optional<std::string> hint;
  std::optional<std::string> icon;
  std::vector<std::string> alternates;
  double width = 1.0;
  bool flex = false;

  friend bool operator==(const Key&, const Key&) = default;

  static std::string rawValue(Action action);
  static std::optional<Action> actionFromRawValue(std::string_view text);

  // The visible names of invisible characters (selectors, separators, joiners).
  static const std::map<std::string, std::string>& invisibleNames();
  // What a key shows for a text: the visible name when the whole text is one invisible
  // character with a name, else the text itself.
  static std::string legend(const std::string& text);
};

struct Layer {
  std::string id;
  std::optional<std::string> returnsTo;
  std::optional<std::string> spaceReturnsTo;
  std::vector<std::vector<Key>> rows;

  friend bool operator==(const Layer&, const Layer&) = default;
};

struct LayoutVariant {
  Assist assist;
  std::vector<Layer> layers;  // replacements, matched to the base layers by id

  friend bool operator==(const LayoutVariant&, const LayoutVariant&) = default;
};

struct Layout {
  std::string id;
  int64_t version = 0;
  std::map<std::string, std::string> name;
  std::string script;
  std::string initialLayer;
  std::vector<Layer> layers;
  Assist assist;
  std::optional<LayoutVariant> ngKey;
  bool showsNgKey = false;  // never read from a file

  friend bool operator==(const Layout&, const Layout&) = default;

  // The first layer with that id.
  const Layer* layer(const std::string& id) const;
  // The layout with its NG-key variant applied (unchanged without one or when applied).
  Layout withNgKey() const;
  // Whether this loaded layout is the one asked for.
  bool matches(LayoutID id, bool ngKey) const;
  // Throws LayoutError when the layout is inconsistent (the first failure found).
  void validate() const;
};

// An inconsistent or missing layout.
class LayoutError : public std::exception {
 public:
  enum class Kind { notFound, unknownLayer, malformedKey };

  static LayoutError notFound(std::string name);
  static LayoutError unknownLayer(std::string id);
  static LayoutError malformedKey(std::string layer, int64_t row, int64_t column);

  Kind kind() const { return kind_; }
  // notFound: the id or name asked for; unknownLayer: the layer id; malformedKey: the layer id.
  const std::string& name() const { return name_; }
  int64_t row() const { return row_; }
  int64_t column() const { return column_; }
  const char* what() const noexcept override { return message_.c_str(); }

  friend bool operator==(const LayoutError& a, const LayoutError& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_ && a.row_ == b.row_ && a.column_ == b.column_;
  }

 private:
  LayoutError(Kind kind, std::string name, int64_t row, int64_t column);
  Kind kind_;
  std::string name_;
  int64_t row_ = 0;
  int64_t column_ = 0;
  std::string message_;
};

std::ostream& operator<<(std::ostream& out, const LayoutError& error);

// Finds, reads, decodes and validates layout files. Nothing is cached: each load reads
// the file again.
class LayoutStore {
 public:
  // Layouts from the folder "layouts" of the core resource bundle.
  LayoutStore();
  // Layouts from the folder "layouts" of another bundle.
  explicit LayoutStore(Bundle resources);

  // The file "<name>.json" in the layouts folder; absent when there is none, and for a
  // name that could reach outside the folder (a path separator, NUL, a leading dot).
  std::optional<std::filesystem::path> url(const std::string& name) const;

  // Throws LayoutError (missing or inconsistent), std::system_error (unreadable) or
  // json::DecodeError (malformed).
  Layout load(LayoutID id) const;
  Layout load(const std::string& name) const;
  Layout load(LayoutID id, bool ngKey) const;

  // Decodes the JSON text of a layout file without validating it; throws json::DecodeError.
  static Layout decode(std::string_view text);

 private:
  std::optional<Bundle> resources_;  // absent: the core resource bundle, found on first use
};

}  // namespace kavor
