/*
 * Splits an absolute URL into its parts and puts them together again. Parsing cuts from the
 * outside in: scheme, authority, then fragment and query off the end, with what remains as the
 * path. Each part is checked against its allowed characters, and the first violation ends the
 * parse without a value. Percent escapes are only checked there and stay as written until the path
 * is decoded.
 */
#include "update/transport/url.h"

#include <cctype>

namespace kavor {

namespace {

bool isUnreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Requires a character that passed isHex; 'F' is lowered to 'f' and gives 5 + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Path, query and fragment characters: pchar, "/", and "?" outside the path.
bool validPart(std::string_view text, bool allowQuestionMark) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "a%4" the escape starts at 1 and 1 + 2 reaches
      // the size 3, so it is refused.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') continue;
    if (allowQuestionMark && c == '?') continue;
    return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  Url url;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  url.scheme = lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  const size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    // A closing bracket at index 1 means "[]", an address with nothing in it.
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2))
      if (!isHex(c) && c != ':' && c != '.') return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    // The first colon splits host from port; a second one lands in the port text and fails the
    // digit test below.
    if (const size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      port = authority.substr(portColon + 1);
    }
    for (char c : host)
      if (!isUnreserved(c) && !isSubDelim(c)) return std::nullopt;
  }
  url.host = lower(host);
  if (port) {
    // At most five digits keeps the sum within an int (99999 at most) before the range test. A
    // colon with no digits after it is refused.
    if (port->empty() || port->size() > 5) return std::nullopt;
    int value = 0;
    for (char c : *port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    url.port = value;
  }

  // The fragment is cut off first because a "?" after "#" belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    if (!validPart(*url.fragment, true)) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    // A bare "?" gives a query that is present but empty, so text() writes the "?" back.
    url.query = std::string(rest.substr(question + 1));
    if (!validPart(*url.query, true)) return std::nullopt;
    rest = rest.substr(0, question);
  }
  if (!validPart(rest, false)) return std::nullopt;
  url.path = std::string(rest);
  return url;
}

std::optional<std::string> Url::decodedPath() const {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2])) return std::nullopt;
    // Decoding is a single pass, so "%2541" becomes "%41" and not "A".
    out.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
    i += 2;
  }
  return out;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::text() const {
  std::string out = origin() + path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

bool Url::isOrigin() const { return (path.empty() || path == "/") && !query && !fragment; }

Url Url::appendingPath(std::string_view component) const {
  Url out = *this;
  // The component is taken unchecked and needs no leading slash, as one is added here.
  out.path = "/" + std::string(component);
  out.query.reset();
  out.fragment.reset();
  return out;
}

std::optional<Url> Url::resolvingAbsolutePath(std::string_view reference) const {
  // A reference such as "//other/x" would name another host, so it is refused along with relative
  // ones.
  if (reference.empty() || reference[0] != '/' || reference.substr(0, 2) == "//") return std::nullopt;
  return parse(origin() + std::string(reference));
}

}  // namespace kavor
