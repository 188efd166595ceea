/*
 * Unpacks a zip archive in two passes over the same file, so that its listed entries are judged in
 * full before the first byte reaches the disk. Both passes run the same loop: each header goes
 * through the name, link, type and size checks, and only the second pass hands the entry and its
 * data blocks to libarchive's disk writer. The counters start from zero in each pass. Any refusal
 * is thrown as Refused, and the entry point empties the target before passing it on.
 */
#include "update/updaters/archive_unpack.h"

#include "update/seal/bundle_paths.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>

namespace kavor {

namespace fs = std::filesystem;
using Reason = ArchiveUnpack::Refused::Reason;

namespace {

// libarchive may have no text for an error and return null, which must not reach the std::string
// constructor.
std::string errorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// Freeing also closes the archive, so every throw in the pass releases the file through the
// unique_ptr.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// One pass over the archive. The first pass (`write` false) only reads the central directory's
// entries, so a hostile archive is refused before anything is written; the second writes them,
// checking every entry again and counting the bytes that really arrive.
void pass(const fs::path& archivePath, const fs::path& root, const ArchiveUnpack::Limits& limits, bool write) {
  std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
  std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
  if (!reader || !writer) throw ArchiveUnpack::Refused(Reason::disk, "out of memory");
  // The central directory is the one list of entries; an archive without it is refused.
  archive_read_support_format_zip_seekable(reader.get());
  // Never through a link already written, never "..": our own checks come first, these are the
  // second line. Owners are never restored; permissions are, masked below.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw ArchiveUnpack::Refused(Reason::unreadable, "not a readable zip archive");
  }
  int64_t entries = 0;
  int64_t declared = 0;
  int64_t written = 0;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings are refused along with errors, because anything except ARCHIVE_OK ends the pass.
    if (status != ARCHIVE_OK) {
      throw ArchiveUnpack::Refused(Reason::unreadable, std::string("damaged archive: ") +
                                                            errorText(reader.get()));
    }
    // Counts before comparing: with a limit of 10,000 the 10,000th entry passes and the next one
    // is refused.
    if (++entries > limits.maxEntries) throw ArchiveUnpack::Refused(Reason::tooManyEntries, "too many entries");

    const char* rawName = archive_entry_pathname(entry);
    std::string name = rawName ? rawName : "";
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      while (name.size() > 1 && name.back() == '/') name.pop_back();
    }
    if (!BundlePaths::isCleanRelative(name)) {
      throw ArchiveUnpack::Refused(Reason::escape, "entry outside the folder: " + name);
    }
    if (archive_entry_hardlink(entry) != nullptr) {
      throw ArchiveUnpack::Refused(Reason::link, "hard link: " + name);
    }
    // The mask drops the set-user, set-group and sticky bits, so 04755 becomes 0755.
    mode_t permissions = archive_entry_perm(entry) & 0777;
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // The link's own name is needed too, since a relative target starts from the folder holding
      // the link: "a/b" pointing to "../c" stays inside, "a" pointing to "../c" does not.
      if (!target || BundlePaths::climbsOut(name, target)) {
        throw ArchiveUnpack::Refused(Reason::link, "link leaves the folder: " + name);
      }
    } else if (type == AE_IFREG) {
      // The owner can always read and write the file, so 0444 becomes 0644.
      permissions |= 0600;
    } else if (type == AE_IFDIR) {
      permissions |= 0700;
    } else {
      throw ArchiveUnpack::Refused(Reason::special, "not a file, folder or link: " + name);
    }
    if (archive_entry_size_is_set(entry)) {
      int64_t size = archive_entry_size(entry);
      // Comparing with what remains avoids overflow in declared + size. As declared never exceeds
      // the limit, the subtraction cannot go negative: with a limit of 100 and 70 declared, a size
      // of 30 passes and 31 is refused.
      if (size < 0 || size > limits.maxBytes - declared) {
        throw ArchiveUnpack::Refused(Reason::tooLarge, "unpacks to more than the limit");
      }
      declared += size;
    }
    if (!write) {
      if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
        throw ArchiveUnpack::Refused(Reason::unreadable, "damaged entry " + name);
      }
      continue;
    }
    archive_entry_set_perm(entry, permissions);
    // Joining a path with an absolute name would discard root, so this relies on the relative-name
    // check above.
    archive_entry_set_pathname(entry, (root / name).c_str());
    archive_entry_unset_mtime(entry);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      throw ArchiveUnpack::Refused(Reason::disk, std::string("cannot write ") + name + ": " +
                                                     errorText(writer.get()));
    }
    if (type == AE_IFREG) {
      while (true) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) {
          throw ArchiveUnpack::Refused(Reason::unreadable, std::string("damaged entry ") + name + ": " +
                                                                errorText(reader.get()));
        }
        // Counts the bytes really unpacked across all entries, since a declared size may be absent
        // or wrong. The test precedes the write, so no block beyond the limit is stored.
        written += static_cast<int64_t>(size);
        if (written > limits.maxBytes) throw ArchiveUnpack::Refused(Reason::tooLarge, "unpacks to more than the limit");
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          throw ArchiveUnpack::Refused(Reason::disk, "cannot write " + name);
        }
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      throw ArchiveUnpack::Refused(Reason::disk, "cannot finish " + name);
    }
  }
  // Closing finishes work the writer has put off, such as folder permissions. Left to WriteCloser,
  // a failure here would go unnoticed.
  if (write && archive_write_close(writer.get()) != ARCHIVE_OK) throw ArchiveUnpack::Refused(Reason::disk, "cannot finish");
}

// Clears the contents but keeps the folder itself. Errors are swallowed so that the refusal being
// handled remains the one reported.
void empty(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

void ArchiveUnpack::unzip(const fs::path& archive, const fs::path& target, const Limits& limits) {
  std::error_code error;
  // The real place of the target, so no link above it can trouble the checks of the writer.
  fs::path root = fs::canonical(target, error);
  if (error || !fs::is_directory(root)) throw Refused(Reason::disk, "no folder to unpack into");
  try {
    pass(archive, root, limits, false);
    pass(archive, root, limits, true);
  } catch (...) {
    // Removes whatever the folder holds, not just what this call wrote, which is why the target
    // must be empty beforehand.
    empty(root);
    throw;
  }
}

}  // namespace kavor
