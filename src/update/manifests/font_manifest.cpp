/*
 * Turns font manifest JSON into a FontRelease and back, and works out which files a release needs
 * and what they are called locally. Parsing has two stages: the whole text is decoded, with an
 * exception ending the attempt, and then the limits and the form of digests and paths are checked.
 * One bad font rejects the whole release, so a caller never gets part of a list. The other methods
 * do not check again; a release built by hand has not been through these rules.
 */
#include "update/manifests/font_manifest.h"

#include <algorithm>

#include "platform/text/graphemes.h"
#include "platform/text/json.h"

namespace kavor {

namespace {

// Upper-case digits fail, which leaves one spelling per digest, so the text can be compared and
// used in file names as it is.
bool soundDigest(const std::string& digest) {
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// In a URL reference two leading slashes introduce a host name, not a path.
bool soundPath(const std::string& path) { return path.starts_with("/") && !path.starts_with("//"); }

bool soundFile(int64_t size, const std::string& sha256, const std::string& path) {
  return size >= 1 && size <= FontRelease::sizeLimit && soundDigest(sha256) && soundPath(path);
}

FontRelease::File decodeFile(const json::Value& v) {
  json::object(v);
  return {json::string(json::member(v, "file")), json::integer(json::member(v, "size")),
          json::string(json::member(v, "sha256")), json::string(json::member(v, "path"))};
}

FontRelease::Font decodeFont(const json::Value& v) {
  json::object(v);
  FontRelease::Font font;
  font.family = json::string(json::member(v, "family"));
  font.postScriptName = json::string(json::member(v, "postScriptName"));
  font.version = json::string(json::member(v, "version"));
  font.repo = json::string(json::member(v, "repo"));
  font.tag = json::string(json::member(v, "tag"));
  font.file = json::string(json::member(v, "file"));
  font.size = json::integer(json::member(v, "size"));
  font.sha256 = json::string(json::member(v, "sha256"));
  font.path = json::string(json::member(v, "path"));
  // Without the member `licence` stays empty; when it is present, an exception from decoding it
  // rises to `parse` and rejects the release.
  if (const json::Value* licence = json::optionalMember(v, "licence")) font.licence = decodeFile(*licence);
  return font;
}

json::Value encodeFile(const FontRelease::File& f) {
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
  return json::Value{{"file", f.file}, {"size", f.size}, {"sha256", f.sha256}, {"path", f.path}};
}

}  // namespace

std::optional<FontRelease> FontRelease::parse(std::string_view bytes) {
  FontRelease release;
  try {
    const json::Value root = json::parse(bytes);
    json::object(root);
    for (const json::Value& font : json::array(json::member(root, "fonts"))) release.fonts.push_back(decodeFont(font));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (release.fonts.size() > fontLimit) return std::nullopt;
  for (const Font& font : release.fonts) {
    if (!soundFile(font.size, font.sha256, font.path)) return std::nullopt;
    if (font.licence && !soundFile(font.licence->size, font.licence->sha256, font.licence->path)) return std::nullopt;
    // The limit is not in bytes: a name of 128 Cyrillic letters takes 256 bytes in UTF-8 and still
    // passes.
    if (font.family.empty() || characterCount(font.family) > familyLimit) return std::nullopt;
  }
  return release;
}

std::string FontRelease::encode() const {
  json::Value list = json::Value::array();
  for (const Font& font : fonts) {
    json::Value v{{"family", font.family}, {"postScriptName", font.postScriptName},
                  {"version", font.version}, {"repo", font.repo},
                  {"tag", font.tag},         {"file", font.file},
                  {"size", font.size},       {"sha256", font.sha256},
                  {"path", font.path}};
    if (font.licence) v["licence"] = encodeFile(*font.licence);
    list.push_back(std::move(v));
  }
  // Text that is not UTF-8 cannot have come through `parse`; it is replaced, not thrown on.
  return json::Value{{"fonts", std::move(list)}}.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

std::vector<FontRelease::File> FontRelease::wanted() const {
  std::vector<File> files;
  for (const Font& font : fonts) {
    files.push_back(font.download());
    if (font.licence) files.push_back(*font.licence);
  }
  return files;
}

// The server's name for the file contributes at most one of four fixed extensions, and no folder.
// "fonts/Book.TTF" ends in ".ttf"; "a.tar.gz", "README" and ".ttf" end in ".bin", the last because
// a leading dot does not start an extension.
std::string FontRelease::localName(const File& file) {
  // The extension of the name's last path component: the text after its last dot.
  std::string_view name = file.file;
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string extension;
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) extension = name.substr(dot + 1);
  // Lowers ASCII letters only, so the result does not depend on the process's locale as
  // std::tolower would.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  if (extension != "ttf" && extension != "otf" && extension != "txt" && extension != "md") extension = "bin";
  return file.sha256 + "." + extension;
}

}  // namespace kavor
