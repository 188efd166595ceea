/*
 * Builds the support mail link as one string, in URL order: address, subject, body. The
 * two-argument `url` fills in the build's address and system name and hands over to the longer
 * one, which percent-encodes each part byte by byte as it is appended. Nothing is kept between
 * calls.
 */
#include "compose/support_mail.h"

#ifndef KAVOR_SUPPORT_ADDRESS
#error "KAVOR_SUPPORT_ADDRESS must be set by the build"
#endif
#ifndef KAVOR_SUPPORT_SYSTEM_NAME
#error "KAVOR_SUPPORT_SYSTEM_NAME must be set by the build"
#endif

namespace kavor::SupportMail {

namespace {

constexpr std::string_view kProduct = "Кавор";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Characters a URL path segment may hold as they are, beyond the unreserved ones.
bool isPathCharacter(unsigned char c) {
  static constexpr std::string_view extra = "!$&'()*+,;=:@";
  return isUnreserved(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
}

template <typename Keep>
void appendEncoded(std::string& out, std::string_view text, Keep keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Without the unsigned cast, a byte above 0x7F could be negative where char is signed, and `c
    // >> 4` would index outside `hex`.
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High half first: "К" is the bytes D0 9A, so it becomes "%D0%9A".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
}

}  // namespace

std::string_view address() { return KAVOR_SUPPORT_ADDRESS; }

std::string_view systemName() { return KAVOR_SUPPORT_SYSTEM_NAME; }

std::optional<std::string> url(std::string_view version, const OperatingSystemVersion& system) {
  return url(address(), systemName(), version, system);
}

std::optional<std::string> url(std::string_view toAddress, std::string_view name, std::string_view version,
                               const OperatingSystemVersion& system) {
  if (toAddress.empty()) return std::nullopt;
  const std::string systemText = std::to_string(system.majorVersion) + "." + std::to_string(system.minorVersion) +
                                 "." + std::to_string(system.patchVersion);
  // The leading blank lines leave room for the user's message above the version details.
  std::string body = "\n\n";
  body.append(kProduct).append(" ").append(version).append("\n");
  body.append(name).append(" ").append(systemText).append("\n");

  std::string link = "mailto:";
  // "@" stays readable here, while a "?" in the address becomes "%3F" and cannot start the query
  // early.
  appendEncoded(link, toAddress, isPathCharacter);
  link += "?subject=";
  appendEncoded(link, kProduct, isUnreserved);
  link += "&body=";
  appendEncoded(link, body, isUnreserved);
  return link;
}

}  // namespace kavor::SupportMail
