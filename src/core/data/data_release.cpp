/*
 * Turns a release into JSON and back, and narrows it to the files that can be read here. Decoding
 * and encoding name the same keys, so a field added to one side has to be added to the other.
 * `readable` works on the decoded value and takes its accepted names and formats from KavorData.
 */
#include "core/data/data_release.h"

#include "core/data/kavor_data.h"

namespace kavor {

DataRelease DataRelease::fromJSON(const json::Value& value) {
  DataRelease release;
  release.version = json::integer(json::member(value, "version"));
  for (const auto& item : json::array(json::member(value, "files"))) {
    File file;
    file.name = json::string(json::member(item, "name"));
    file.format = json::integer(json::member(item, "format"));
    file.size = json::integer(json::member(item, "size"));
    file.sha256 = json::string(json::member(item, "sha256"));
    if (const json::Value* path = json::optionalMember(item, "path")) file.path = json::string(*path);
    release.files.push_back(std::move(file));
  }
  return release;
}

DataRelease DataRelease::decode(std::string_view bytes) { return fromJSON(json::parse(bytes)); }

json::Value DataRelease::toJSON() const {
  json::Value list = json::Value::array();
  for (const File& file : files) {
    json::Value item = {{"name", file.name}, {"format", file.format}, {"size", file.size}, {"sha256", file.sha256}};
    if (file.path) item["path"] = *file.path;
    list.push_back(std::move(item));
  }
  return json::Value{{"version", version}, {"files", std::move(list)}};
}

std::string DataRelease::encode() const { return toJSON().dump(); }

std::optional<DataRelease> DataRelease::readable() const {
  DataRelease kept;
  kept.version = version;
  for (const std::string& name : KavorData::names()) {
    // `at` throws for a key it lacks, so a name added to KavorData::names needs an entry in
    // KavorData::formats too.
    const auto& readableFormats = KavorData::formats().at(name);
    const File* best = nullptr;
    for (const File& file : files) {
      if (file.name != name || !readableFormats.count(file.format)) continue;
      // The strict comparison keeps the earlier of equal formats: with 1 and 2 both readable,
      // entries of format 1, 2, 2 leave the second.
      if (!best || file.format > best->format) best = &file;
    }
    if (!best) return std::nullopt;
    kept.files.push_back(*best);
  }
  return kept;
}

}  // namespace kavor
