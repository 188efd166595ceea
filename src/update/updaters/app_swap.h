#pragma once
// Exchanging the installed application bundle with another one in one atomic step
// (renameat2 with RENAME_EXCHANGE). Where the file system cannot exchange, the installed item is
// replaced by the other: the installed one is first moved aside next to itself, so that a
// failure puts it back and `recover` finds it again after an interruption.
#include <cstdint>
#include <filesystem>
#include <functional>

namespace kavor::AppSwap {

// A refusal of the file system, with its errno.
struct Failure {
  int32_t code;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// Exchanges `installed` and `other`. Throws Failure: ENOENT when either item is missing (nothing
// is touched); any errno of the exchange other than "not supported here"; the errno of a
// failed replacement (the installed item is then as it was).
void swap(const std::filesystem::path& installed, const std::filesystem::path& other);

// Where a replacement keeps the installed item while it moves the other in.
std::filesystem::path asidePlace(const std::filesystem::path& installed);
// The installed place an item belongs to: `bundle` itself, or, for an item lying at its
// aside place (a program started from a bundle moved aside), the place it was moved from.
std::filesystem::path installedPlace(const std::filesystem::path& bundle);
// After an interrupted replacement: when nothing lies at `installed` but the item moved aside
// does, it goes back. Never fails. The application and the install service call it as they
// start, with the installed place of their own bundle.
void recover(const std::filesystem::path& installed);

// The exchange call (renameat2 with RENAME_EXCHANGE from `other` to `installed`), answering 0 or
// an errno; tests put a refusing one in its place to reach the replacement.
using Exchange = std::function<int(const std::filesystem::path& other, const std::filesystem::path& installed)>;
void setExchangeForTesting(Exchange exchange);

}  // namespace kavor::AppSwap
