/*
 * Makes small application bundles, seals them and packs them into zip archives, some with header
 * values that do not match their contents. writeBundle lays out the files, sealBundle signs the
 * result, and itemsOf lists a folder as the items writeZip stores. The patch functions change
 * header fields of a finished zip, which findEntry locates by entry name, so they run after
 * writeZip. Failures to write are thrown as runtime_error.
 */
#include "support/sealed_bundle_fixture.h"

#include "platform/system/info_plist.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace kavor::testing {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeAll(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeBundle(const fs::path& app, const BundleLayout& layout) {
  fs::remove_all(app);
  fs::create_directories(app / "Contents/MacOS");
  InfoPlist plist;
  plist.set("CFBundleIdentifier", layout.identifier);
  plist.set("CFBundleVersion", std::to_string(layout.build));
  plist.set("CFBundleShortVersionString", layout.version);
  plist.set("InputMethodConnectionName", "zz.tesk.inputmethod.kavor_Connection");
  if (layout.minimumSystem) plist.set("LSMinimumSystemVersion", *layout.minimumSystem);
  if (!plist.write(app / "Contents/Info.plist")) throw std::runtime_error("cannot write the Info.plist");
  writeAll(app / "Contents/MacOS/Kavor", "#!/bin/sh\necho build " + std::to_string(layout.build) + "\n");
  fs::permissions(app / "Contents/MacOS/Kavor", fs::perms(0755));
  for (int i = 0; i < layout.resources; ++i) {
    std::string bytes(layout.resourceBytes, '\0');
    // The bytes are repeatable and depend on the build: byte 3 of resource 1 in build 2 is 93 + 7
    // + 2 = 102. Builds 1 and 2 therefore differ in every byte.
    for (size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((j * 31 + i * 7 + layout.build) & 0xff);
    writeAll(app / "Contents/Resources" / ("resource-" + std::to_string(i) + ".bin"), bytes);
  }
  fs::path framework = app / "Contents/Frameworks/KavorKit.framework";
  // This also creates Versions/A, which has to be there before the links are made beside and above
  // it. Their targets are relative, so they still hold when the bundle is copied elsewhere.
  writeAll(framework / "Versions/A/KavorKit", "framework " + std::to_string(layout.build));
  fs::create_directory_symlink("A", framework / "Versions/Current");
  fs::create_symlink("Versions/Current/KavorKit", framework / "KavorKit");
}

Signature::Trust TestKeys::trust() const {
  return Signature::Trust{{{"release-test", release.publicKey()}}, {{"notarization-test", notarization.publicKey()}}};
}

void sealBundle(const fs::path& app, const TestKeys& keys, const std::string& team, bool notarized) {
  // Without notarized no second key is passed, and the release key signs alone.
  CodeSeal::seal(app, team, keys.release, notarized ? std::optional<SealKey>(keys.notarization) : std::nullopt);
}

std::string testRequirement() { return Signature::requirementFor("zz.tesk.inputmethod.kavor", testTeam); }

void writeZip(const fs::path& zip, const std::vector<ZipItem>& items) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Level 1 is the quickest deflate setting; the tests gain more from speed than from a small
  // archive.
  archive_write_set_options(a, "zip:compression-level=1");
  if (archive_write_open_filename(a, zip.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write the zip");
  for (const auto& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    switch (item.type) {
      case ZipItem::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size has to be known before the header is written, so it is set here and not after
        // the data.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case ZipItem::Type::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipItem::Type::link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.data.c_str());
        break;
    }
    archive_entry_set_perm(entry, item.mode);
    archive_write_header(a, entry);
    // Only files have a body to write: a link's data was already given to the entry as its target.
    if (item.type == ZipItem::Type::file && !item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the central directory, without which findEntry would find nothing.
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<ZipItem> itemsOf(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> paths;
  // The iterator does not enter linked folders, so Versions/Current is listed once as a link and
  // its contents are not repeated.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    paths.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the archive's order repeatable and puts a folder
  // before what it holds.
  std::sort(paths.begin(), paths.end());
  // The iterator does not yield the folder itself, so its entry is added by hand.
  std::vector<ZipItem> items{{prefix + "/", ZipItem::Type::folder, "", 0755}};
  for (const auto& path : paths) {
    std::string name = prefix + "/" + path.lexically_relative(folder).generic_string();
    struct stat st;
    // lstat describes the link itself, where stat would report its target and the link branch
    // would never be taken.
    lstat(path.c_str(), &st);
    unsigned mode = st.st_mode & 0777;
    if (S_ISLNK(st.st_mode)) {
      items.push_back({name, ZipItem::Type::link, fs::read_symlink(path).string(), 0755});
    } else if (S_ISDIR(st.st_mode)) {
      // The closing slash is how a zip name marks a folder.
      items.push_back({name + "/", ZipItem::Type::folder, "", mode});
    } else {
      items.push_back({name, ZipItem::Type::file, readAll(path), mode});
    }
  }
  return items;
}

namespace {

// Zip numbers are little-endian: the bytes 34 12 read as 0x1234. The casts to uint8_t keep a byte
// from 0x80 up from turning negative where char is signed.
uint16_t get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// The high half is widened before the shift, since shifting 0x8000 or more by 16 would overflow an
// int.
uint32_t get32(const std::string& b, size_t at) { return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16; }
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Offsets of the central directory record of the named entry and of its local header.
std::pair<size_t, size_t> findEntry(const std::string& bytes, const std::string& name) {
  const std::string central("PK\1\2", 4);
  for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4)) {
    // A central record has 46 fixed bytes before the name, with the name's length at 28 and the
    // local header's offset at 42. The search is by signature, so the name also tells the wanted
    // record from others.
    uint16_t nameLength = get16(bytes, at + 28);
    if (bytes.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
      return {at, get32(bytes, at + 42)};
    }
  }
  throw std::runtime_error("no entry " + name);
}

}  // namespace

void patchZipMode(const fs::path& zip, const std::string& name, unsigned mode) {
  std::string bytes = readAll(zip);
  auto [central, local] = findEntry(bytes, name);
  (void)local;
  bytes[central + 5] = 3;  // made by Unix
  // Unix modes sit in the upper half of the external attributes, and readers look there when the
  // host byte says Unix. A link mode of 0120777 is 0xA1FF and is stored as 0xA1FF0000. The local
  // header has no such field, so it stays as it is.
  put32(bytes, central + 38, static_cast<uint32_t>(mode) << 16);
  writeAll(zip, bytes);
}

void patchZipSize(const fs::path& zip, const std::string& name, uint32_t size) {
  std::string bytes = readAll(zip);
  auto [central, local] = findEntry(bytes, name);
  // The uncompressed size is stated twice, at 24 in the central record and at 22 in the local
  // header. Both are set so they agree with each other; the stored data does not change.
  put32(bytes, central + 24, size);
  put32(bytes, local + 22, size);
  writeAll(zip, bytes);
}

}  // namespace kavor::testing

namespace kavor::testing {

// Writes a zip with one entry of the given number of zero bytes. Zeros deflate to a tiny part of
// their size, so a very large entry costs little disk, and one reused block keeps memory use
// constant.
void writeZeroZip(const std::filesystem::path& zip, const std::string& name, int64_t bytes) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, "zip:compression-level=1");
  if (archive_write_open_filename(a, zip.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write the zip");
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, bytes);
  archive_write_header(a, entry);
  std::string block(1 << 20, '\0');
  // For 2.5 MiB the writes are 1, 1 and 0.5 MiB, the last cut by min; left then falls below zero
  // and ends the loop. Zero bytes means no write at all.
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(block.size())) {
    archive_write_data(a, block.data(), static_cast<size_t>(std::min<int64_t>(left, block.size())));
  }
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace kavor::testing
