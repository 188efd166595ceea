/*
 * Turns the JSON text of an on-screen keyboard layout into a Layout that has passed its checks,
 * and maps layout and key action names to their enum values and back. Loading runs in a fixed
 * order: the name is resolved to a path in a bundle, the bytes are read, decode builds the value,
 * and validate then checks the references between layers. Decoding checks only the JSON's shape
 * and the action names, so a Layout taken straight from decode may still point to layers that do
 * not exist. The ngKey variant travels inside the Layout and is swapped in on request, after both
 * forms have been validated.
 */
#include "core/layouts/onscreen_layout.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/resources/core_resources.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/json.h"

namespace kavor {

// ---- LayoutID ----

namespace {
// Indexed by the numeric value of a LayoutID's case, so the order must follow that enum; a new
// case needs its name at the same position.
constexpr std::array<const char*, 5> kLayoutRawValues = {"kavor", "mns-7004", "kavor-latin", "classic", "vowel-row"};
}  // namespace

std::string LayoutID::rawValue() const { return kLayoutRawValues[static_cast<size_t>(case_)]; }

const std::array<LayoutID, 5>& LayoutID::allCases() {
  static const std::array<LayoutID, 5> cases = {kavor, mns, kavorLatin, classic, vowelRow};
  return cases;
}

const std::map<std::string, LayoutID>& LayoutID::successors() {
  static const std::map<std::string, LayoutID> table = {
      {"tesk", kavor},           {"simple", kavor},         {"tesk-a", kavor},
      {"tesk-b", kavor},         {"tesk-c", kavor},         {"tesk-d", kavor},
      {"tesk-hold", kavor},      {"kavor-cyrillic", kavor}, {"kavor-2belly", kavor},
      {"latin-2belly", kavorLatin}, {"cyrillic-2belly", kavor}, {"dorvelan-2belly", kavor},
  };
  return table;
}

// These ids are all successors of kavor too, so the distinction is lost once fromRawValue has run:
// test the stored text against this set, not the rawValue of the resulting LayoutID.
const std::set<std::string>& LayoutID::withoutBar() {
  static const std::set<std::string> ids = {"tesk-b", "tesk-d", "tesk-hold"};
  return ids;
}

// Current names are tried before the replaced ones, so an entry in successors can't shadow a
// current layout. "tesk-b" matches no current name and gives kavor, whose rawValue is then
// "kavor": the old text does not survive a round trip.
std::optional<LayoutID> LayoutID::fromRawValue(std::string_view text) {
  for (LayoutID id : allCases()) {
    if (text == kLayoutRawValues[static_cast<size_t>(id.case_)]) return id;
  }
  const auto& old = successors();
  if (auto it = old.find(std::string(text)); it != old.end()) return it->second;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, LayoutID id) { return out << id.rawValue(); }

// ---- Key ----

namespace {
// Read by index in both directions, so the order must be that of the Action enum; a swapped pair
// would make layout files decode to the wrong action without an error.
constexpr std::array<const char*, 7> kActionRawValues = {"delete", "space", "return", "globe",
                                                         "layer",  "nextForm", "emoji"};
}  // namespace

std::string Key::rawValue(Action action) { return kActionRawValues[static_cast<size_t>(action)]; }

std::optional<Key::Action> Key::actionFromRawValue(std::string_view text) {
  for (size_t i = 0; i < kActionRawValues.size(); ++i) {
    if (text == kActionRawValues[i]) return static_cast<Action>(i);
  }
  return std::nullopt;
}

const std::map<std::string, std::string>& Key::invisibleNames() {
  static const std::map<std::string, std::string> names = {
      {"\u180B", "FVS1"}, {"\u180C", "FVS2"}, {"\u180D", "FVS3"}, {"\u180F", "FVS4"},
      {"\u180E", "MVS"},  {"\u200C", "ZWNJ"}, {"\u200D", "ZWJ"},  {"\u202F", "NNBSP"},
  };
  return names;
}

std::string Key::legend(const std::string& text) {
  const auto& names = invisibleNames();
  if (auto it = names.find(text); it != names.end()) return it->second;
  return text;
}

// ---- Layout ----

const Layer* Layout::layer(const std::string& layerID) const {
  for (const Layer& l : layers) {
    if (l.id == layerID) return &l;
  }
  return nullptr;
}

// Layers are paired by id, not by position, and each is replaced whole, return targets included;
// layers the variant doesn't mention stay. The assist switches are also taken whole from the
// variant, not merged with the base ones. Setting showsNgKey makes a second call return a plain
// copy.
Layout Layout::withNgKey() const {
  if (!ngKey || showsNgKey) return *this;
  Layout result = *this;
  for (Layer& base : result.layers) {
    for (const Layer& replacement : ngKey->layers) {
      if (replacement.id == base.id) {
        base = replacement;
        break;
      }
    }
  }
  result.assist = ngKey->assist;
  result.showsNgKey = true;
  return result;
}

// A layout without a variant matches even when the ng key is wanted, because its plain form is all
// that load(id, true) could give for it. With a variant, showsNgKey has to equal the wish.
bool Layout::matches(LayoutID layoutID, bool wantsNgKey) const {
  if (id != layoutID.rawValue()) return false;
  if (wantsNgKey && ngKey) return showsNgKey;
  return !showsNgKey;
}

namespace {

// The initial layer, the layers' return targets and every key, in file order.
void validateLayers(const Layout& layout) {
  // Throws at the first id that names no layer, so the error reports the earliest problem in the
  // order checked.
  auto requireLayer = [&](const std::string& id) {
    if (!layout.layer(id)) throw LayoutError::unknownLayer(id);
  };
  requireLayer(layout.initialLayer);
  for (const Layer& layer : layout.layers) {
    if (layer.returnsTo) requireLayer(*layer.returnsTo);
    if (layer.spaceReturnsTo) requireLayer(*layer.spaceReturnsTo);
    for (size_t r = 0; r < layer.rows.size(); ++r) {
      const auto& row = layer.rows[r];
      for (size_t c = 0; c < row.size(); ++c) {
        const Key& key = row[c];
        auto malformed = [&] {
          return LayoutError::malformedKey(layer.id, static_cast<int64_t>(r), static_cast<int64_t>(c));
        };
        // Written as a negation so that a width that is not a number fails too.
        const bool widthOK = key.width > 0;
        // A key has either non-empty text or an action, never both. A target is required, and
        // looked up, only for the layer action; on other keys it is ignored here.
        if (!key.action) {
          if (!key.text || key.text->empty() || !widthOK) throw malformed();
        } else {
          if (key.text || !widthOK) throw malformed();
          if (*key.action == Key::Action::layer) {
            if (!key.to) throw malformed();
            requireLayer(*key.to);
          }
        }
      }
    }
  }
}

}  // namespace

void Layout::validate() const {
  // withNgKey silently skips variant layers that match no base id, so they have to be caught here
  // first. The merged form is then checked as a layout of its own, since a replaced layer may
  // bring new targets.
  if (ngKey && !showsNgKey) {
    for (const Layer& l : ngKey->layers) {
      if (!layer(l.id)) throw LayoutError::unknownLayer(l.id);
    }
    validateLayers(withNgKey());
  }
  validateLayers(*this);
}

// ---- LayoutError ----

LayoutError::LayoutError(Kind kind, std::string name, int64_t row, int64_t column)
    : kind_(kind), name_(std::move(name)), row_(row), column_(column) {
  // The message is built from name_, as the parameter has already been moved from. Rows and
  // columns count from zero: the second key of the top row is "row 0, column 1".
  switch (kind_) {
    case Kind::notFound:
      message_ = "no layout named \"" + name_ + "\"";
      break;
    case Kind::unknownLayer:
      message_ = "unknown layer \"" + name_ + "\"";
      break;
    case Kind::malformedKey:
      message_ = "malformed key in layer \"" + name_ + "\" at row " + std::to_string(row_) + ", column " +
                 std::to_string(column_);
      break;
  }
}

LayoutError LayoutError::notFound(std::string name) { return LayoutError(Kind::notFound, std::move(name), 0, 0); }

LayoutError LayoutError::unknownLayer(std::string id) {
  return LayoutError(Kind::unknownLayer, std::move(id), 0, 0);
}

LayoutError LayoutError::malformedKey(std::string layer, int64_t row, int64_t column) {
  return LayoutError(Kind::malformedKey, std::move(layer), row, column);
}

std::ostream& operator<<(std::ostream& out, const LayoutError& error) { return out << error.what(); }

// ---- Decoding ----

namespace {

// Absence is fine, but a member of the wrong type still fails in json::string rather than counting
// as absent.
std::optional<std::string> optionalString(const json::Value& object, const char* key) {
  if (const json::Value* v = json::optionalMember(object, key)) return json::string(*v);
  return std::nullopt;
}

bool optionalBoolean(const json::Value& object, const char* key) {
  if (const json::Value* v = json::optionalMember(object, key)) return json::boolean(*v);
  return false;
}

Assist decodeAssist(const json::Value& v) {
  json::object(v);
  Assist a;
  a.autoJoin = optionalBoolean(v, "autoJoin");
  a.fixSpellings = optionalBoolean(v, "fixSpellings");
  a.mergeNg = optionalBoolean(v, "mergeNg");
  a.suffixBar = optionalBoolean(v, "suffixBar");
  a.twoBelly = optionalBoolean(v, "twoBelly");
  return a;
}

Key decodeKey(const json::Value& v) {
  json::object(v);
  Key key;
  key.text = optionalString(v, "text");
  if (auto action = optionalString(v, "action")) {
    key.action = Key::actionFromRawValue(*action);
    // A misspelt action rejects the layout here; left empty, it would make the key look like one
    // without an action.
    if (!key.action) throw json::DecodeError("unknown key action \"" + *action + "\"");
  }
  key.to = optionalString(v, "to");
  key.label = optionalString(v, "label");
  key.hint = optionalString(v, "hint");
  key.icon = optionalString(v, "icon");
  // Without this member the width keeps Key's default; zero and negative numbers pass here and are
  // refused by validate.
  if (const json::Value* w = json::optionalMember(v, "width")) key.width = json::number(*w);
  key.flex = optionalBoolean(v, "flex");
  if (const json::Value* alt = json::optionalMember(v, "alt")) {
    for (const json::Value& a : json::array(*alt)) key.alternates.push_back(json::string(a));
  }
  return key;
}

Layer decodeLayer(const json::Value& v) {
  json::object(v);
  Layer layer;
  layer.id = json::string(json::member(v, "id"));
  layer.returnsTo = optionalString(v, "returnsTo");
  layer.spaceReturnsTo = optionalString(v, "spaceReturnsTo");
  for (const json::Value& row : json::array(json::member(v, "rows"))) {
    std::vector<Key> keys;
    for (const json::Value& k : json::array(row)) keys.push_back(decodeKey(k));
    layer.rows.push_back(std::move(keys));
  }
  return layer;
}

std::vector<Layer> decodeLayers(const json::Value& v) {
  std::vector<Layer> layers;
  for (const json::Value& l : json::array(v)) layers.push_back(decodeLayer(l));
  return layers;
}

}  // namespace

Layout LayoutStore::decode(std::string_view text) {
  const json::Value root = json::parse(text);
  json::object(root);
  Layout layout;
  layout.id = json::string(json::member(root, "id"));
  layout.version = json::integer(json::member(root, "version"));
  for (const auto& [key, value] : json::object(json::member(root, "name")).items()) {
    layout.name[key] = json::string(value);
  }
  layout.script = json::string(json::member(root, "script"));
  layout.initialLayer = json::string(json::member(root, "initialLayer"));
  layout.layers = decodeLayers(json::member(root, "layers"));
  if (const json::Value* a = json::optionalMember(root, "assist")) layout.assist = decodeAssist(*a);
  // The variant may leave out its assist, which then stays at Assist's defaults and does not
  // inherit the base layout's, but it must have layers.
  if (const json::Value* variant = json::optionalMember(root, "ngKey")) {
    json::object(*variant);
    LayoutVariant ng;
    if (const json::Value* a = json::optionalMember(*variant, "assist")) ng.assist = decodeAssist(*a);
    ng.layers = decodeLayers(json::member(*variant, "layers"));
    layout.ngKey = std::move(ng);
  }
  return layout;
}

// ---- LayoutStore ----

LayoutStore::LayoutStore() = default;

LayoutStore::LayoutStore(Bundle resources) : resources_(std::move(resources)) {}

// Checking for a leading dot also stops "..", which has no separator in it. An empty name passes
// this test and is left to the bundle lookup.
std::optional<std::filesystem::path> LayoutStore::url(const std::string& name) const {
  // The name becomes a file name: nothing in it may lead out of the layouts folder.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || (!name.empty() && name.front() == '.')) {
    return std::nullopt;
  }
  const Bundle& bundle = resources_ ? *resources_ : kavorCoreResources();
  return bundle.resource(name, "json", "layouts");
}

Layout LayoutStore::load(const std::string& name) const {
  const auto path = url(name);
  if (!path) throw LayoutError::notFound(name);
  // Cleared so that a value left by an earlier call can't be reported as the cause; if the read
  // fails without setting errno, EIO stands in.
  errno = 0;
  auto text = readFile(*path);
  if (!text) {
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot read " + path->string());
  }
  Layout layout = decode(*text);
  layout.validate();
  return layout;
}

Layout LayoutStore::load(LayoutID id) const { return load(id.rawValue()); }

// No second validation is needed: load has already checked the merged form along with the plain
// one.
Layout LayoutStore::load(LayoutID id, bool ngKey) const {
  Layout layout = load(id);
  return ngKey ? layout.withNgKey() : layout;
}

}  // namespace kavor
