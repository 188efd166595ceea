/*
 * Takes the mailto link built by SupportMail::url apart again and compares the pieces with the
 * text that went in. parse cuts the link into an address and query items, and percentDecoded
 * undoes the escapes in each piece. Because the cutting comes before the decoding, a separator
 * left unescaped inside a value shows up as a wrong or extra item. The tests use the form that
 * takes only the version and system numbers, then the one that is also given the address and
 * system name.
 */
#include "compose/support_mail.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kavor {
namespace {

// The items are a list of pairs, not a map, so a comparison also notices a wrong order or a
// repeated key.
struct MailLink {
  std::string to;
  std::vector<std::pair<std::string, std::string>> items;
};

// Works byte by byte: %D0%9A becomes the two UTF-8 bytes of one Cyrillic letter. A '+' is kept as
// it is and not turned into a blank.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Two more characters must follow the '%': with one at index 5 the text needs at least 8.
      // The subtraction cannot wrap, since the loop body runs only for non-empty text.
      EXPECT_LE(i + 2, text.size() - 1) << "truncated escape";
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits a mailto link the way a mail application reads it.
MailLink parse(const std::string& link) {
  MailLink parsed;
  EXPECT_EQ(link.rfind("mailto:", 0), 0u);
  EXPECT_EQ(link.find('#'), std::string::npos) << "a fragment would cut the query";
  const std::string rest = link.substr(7);
  const size_t question = rest.find('?');
  parsed.to = percentDecoded(rest.substr(0, question));
  if (question == std::string::npos) return parsed;
  std::string_view query = std::string_view(rest).substr(question + 1);
  // The last item has no '&' after it; substr up to npos then takes the whole remainder, and the
  // item is stored before the loop ends.
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const size_t eq = item.find('=');
    EXPECT_NE(eq, std::string_view::npos);
    // Decoded only after the split, so a %26 inside a value turns into '&' when it can no longer
    // divide items.
    parsed.items.emplace_back(percentDecoded(item.substr(0, eq)), percentDecoded(item.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parsed;
}

TEST(SupportMail, SubjectAndBody) {
  const auto link = SupportMail::url("1.2", OperatingSystemVersion{14, 5, 0});
  ASSERT_TRUE(link);
  const MailLink parsed = parse(*link);
  EXPECT_EQ(parsed.to, SupportMail::address());
  // The patch number is written even when it is zero, hence 14.5.0.
  const std::string body = "\n\nКавор 1.2\n" + std::string(SupportMail::systemName()) + " 14.5.0\n";
  EXPECT_EQ(parsed.items, (std::vector<std::pair<std::string, std::string>>{{"subject", "Кавор"}, {"body", body}}));
  // Cyrillic as UTF-8 bytes in percent form, blanks and line feeds as %20 and %0A.
  EXPECT_NE(link->find("subject=%D0%9A%D0%B0%D0%B2%D0%BE%D1%80&body=%0A%0A%D0%9A"), std::string::npos) << *link;
  EXPECT_NE(link->find("%201.2%0A"), std::string::npos);
}

TEST(SupportMail, BuildSettings) {
  EXPECT_FALSE(SupportMail::address().empty());
  EXPECT_NE(SupportMail::address().find('@'), std::string_view::npos);
  EXPECT_FALSE(SupportMail::systemName().empty());
}

TEST(SupportMail, ValuesDecodeBackExactly) {
  struct Case {
    std::string version;
    OperatingSystemVersion system;
  };
  // The versions carry characters that have a meaning of their own in a link, such as '&', '#',
  // '%' and line breaks. The minor number 2147483648 is one past the signed 32-bit range, so it
  // must be carried and printed in a wider type.
  const std::vector<Case> cases = {
      {"", {15, 0, 0}},  // the product line keeps its blank
      {"1.2&body=x&cc=someone@example.com", {14, 5, 0}},
      {"1.0#fragment", {13, 6, 9}},
      {"2.0+beta 1=%41%", {12, 0, 1}},
      {"3.0\r\nBcc: x@example.com?subject=y", {10, 15, 7}},
      {"версия 1 · 版本", {0, 0, 0}},
      {"~-._ ;,/:!*'()$[]", {-1, 2147483648, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const auto link = SupportMail::url(c.version, c.system);
    ASSERT_TRUE(link);
    const MailLink parsed = parse(*link);
    const std::string system = std::to_string(c.system.majorVersion) + "." + std::to_string(c.system.minorVersion) +
                               "." + std::to_string(c.system.patchVersion);
    const std::string body = "\n\nКавор " + c.version + "\n" + std::string(SupportMail::systemName()) + " " + system + "\n";
    EXPECT_EQ(parsed.to, SupportMail::address());
    EXPECT_EQ(parsed.items, (std::vector<std::pair<std::string, std::string>>{{"subject", "Кавор"}, {"body", body}}));
    // Only unreserved characters and escapes in the query values.
    const std::string query = link->substr(link->find('?') + 1);
    for (const char ch : query) {
      // '%', '=' and '&' pass because the link's own structure uses them; the item comparison
      // above shows whether they stand in the right places. '+' is not in the list, so "2.0+beta"
      // has to arrive escaped. The cast is needed because isalnum is undefined for negative char
      // values.
      const bool allowed = std::isalnum(static_cast<unsigned char>(ch)) || std::string_view("-._~%=&").find(ch) !=
                                                                                std::string_view::npos;
      EXPECT_TRUE(allowed) << "'" << ch << "' in " << query;
    }
  }
}

TEST(SupportMail, AddressIsWrittenAsThePath) {
  const auto link = SupportMail::url("help+kavor@example.org", "Linux", "1.0", OperatingSystemVersion{6, 1, 0});
  ASSERT_TRUE(link);
  EXPECT_EQ(link->rfind("mailto:help+kavor@example.org?subject=", 0), 0u) << *link;
  const MailLink parsed = parse(*link);
  EXPECT_EQ(parsed.items.at(1).second, "\n\nКавор 1.0\nLinux 6.1.0\n");

  // Characters that would end the path are escaped.
  const auto odd = SupportMail::url("a?b#c%d@example.org", "macOS", "1", OperatingSystemVersion{1, 2, 3});
  ASSERT_TRUE(odd);
  // The '%' must be escaped as well, or the decoder would take the following "d@" for its two
  // digits.
  EXPECT_EQ(parse(*odd).to, "a?b#c%d@example.org");

  // Without an address there is no link at all, not one with an empty recipient.
  EXPECT_EQ(SupportMail::url("", "macOS", "1.0", OperatingSystemVersion{14, 5, 0}), std::nullopt);
}

}  // namespace
}  // namespace kavor
