#pragma once
// The "Contact Support…" mail link: a mailto link to the support address with the
// product's name as subject and the application's and system's versions in the body.
// The address and the system's name are settings of the build.
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/operating_system_version.h"

namespace kavor::SupportMail {

// The support desk's address (build setting KAVOR_SUPPORT_ADDRESS).
std::string_view address();
// The operating system's name written before its version in the body
// (build setting KAVOR_SUPPORT_SYSTEM_NAME).
std::string_view systemName();

// The mail link to `address()`, or absent when no link can be formed. The query holds
// "subject" then "body"; every byte of a value outside the unreserved characters
// (letters, digits, "-", ".", "_", "~") is percent-encoded, so nothing in a value can
// add, cut or change an item.
std::optional<std::string> url(std::string_view version, const OperatingSystemVersion& system);

// The same link for a given address and system name; absent for an empty address.
std::optional<std::string> url(std::string_view toAddress, std::string_view systemName, std::string_view version,
                               const OperatingSystemVersion& system);

}  // namespace kavor::SupportMail
