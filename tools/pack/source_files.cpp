/*
 * Feeds tab-separated records from up to four streams into a dictionary builder, in the order
 * words, suffixes, bigrams, letters. Each stream goes through one line loop that checks the
 * encoding and adds the source name and line number to whatever a record handler throws, so the
 * small parsing helpers throw bare messages. Suffix relations are held back until the whole suffix
 * stream is read. Once all records are in, the next-word lists of the finished source are sorted
 * by count.
 */
#include "pack/source_files.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kavor::pack {

namespace {

// Empty fields are kept, so "a\t\t3" gives "a", "" and "3". There is always at least one field,
// which lets callers read f[0] before checking the number of fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return out;
}

// Calls `record` with the fields of every record line; errors name the source and line.
template <typename Record>
void eachRecord(std::istream& in, const char* source, Record record) {
  forEachSourceLine(in, source, [&](const std::string& line, int64_t number) { record(fields(line), number); });
}

// The digit test comes first because std::stoull would accept leading spaces, a sign and trailing
// text: "-1" would wrap to a huge count and "12x" would read as 12. After it, only a value out of
// range can still fail.
uint64_t count(const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw PackError("not a count: " + text);
  }
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    throw PackError("count too large: " + text);
  }
}

void expectFields(const std::vector<std::string>& f, size_t least, size_t most) {
  if (f.size() < least || f.size() > most) throw PackError("wrong number of fields");
}

// The index of the first byte that does not begin a well-formed UTF-8 sequence (overlong
// forms and surrogates are ill-formed); absent when the text is UTF-8.
std::optional<size_t> firstBadByte(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // The narrowing holds only because the caller refuses lines longer than INT32_MAX first; U8_NEXT
  // works with 32-bit indexes.
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    // U8_NEXT moves `i` past the bytes it reads, so the start of the sequence is kept for the
    // result.
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return static_cast<size_t>(at);
  }
  return std::nullopt;
}

}  // namespace

void forEachSourceLine(std::istream& in, const std::string& source,
                       const std::function<void(const std::string& text, int64_t number)>& line) {
  std::string text;
  int64_t number = 0;
  int64_t lineStart = 0;
  while (std::getline(in, text)) {
    ++number;
    const int64_t start = lineStart;
    // The 1 stands for the line feed that getline removed. A carriage return is still in `text`
    // here and must be counted: after "ab\r\n" the next line starts at byte 4.
    lineStart += static_cast<int64_t>(text.size()) + 1;
    // Two different invalid words would read as one spelling once decoded: refused here.
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw PackError(source + " line " + std::to_string(number) + ": too long");
    // Runs before the skip test, so a comment line that is not UTF-8 is refused too.
    if (const auto bad = firstBadByte(text)) {
      throw PackError(source + " line " + std::to_string(number) + ", byte " +
                      std::to_string(start + static_cast<int64_t>(*bad)) + ": not UTF-8");
    }
    // Dropped before the empty test, so a line holding only a carriage return is skipped.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    try {
      line(text, number);
    } catch (const std::exception& e) {
      throw PackError(source + " line " + std::to_string(number) + ": " + e.what());
    }
  }
  // getline ends the loop both at the end of the input and on a read error; bad() tells them
  // apart, so a partly read source is not taken as complete.
  if (in.bad()) throw PackError("cannot read the " + source);
}

DictionarySource readSources(const SourceStreams& streams, DictionarySourceBuilder builder) {
  if (!streams.words) throw PackError("no word list");
  int64_t words = 0;
  eachRecord(*streams.words, streams.wordsName.c_str(), [&](const std::vector<std::string>& f, int64_t) {
    expectFields(f, 2, 3);
    if (f.size() == 3 && f[2] != "y") throw PackError("the third field is \"y\" or nothing");
    builder.word(f[0], count(f[1]), f.size() == 3);
    ++words;
  });
  // A dictionary of no words would be built and shipped as if it were one.
  if (words == 0) throw PackError("the " + streams.wordsName + " holds no words");
  if (streams.suffixes) {
    // The inventory first, so that pairs and stems may name suffixes listed after them.
    std::vector<std::pair<std::vector<std::string>, int64_t>> later;
    eachRecord(*streams.suffixes, streams.suffixesName.c_str(), [&](const std::vector<std::string>& f, int64_t line) {
      if (f[0] == "suffix") {
        expectFields(f, 3, 3);
        builder.suffix(f[1], count(f[2]));
      } else if (f[0] == "after" || f[0] == "stem") {
        // Checked before the record is put aside, so the later loop can read f[1] to f[3] without
        // a test.
        expectFields(f, 4, 4);
        later.emplace_back(f, line);
      } else {
        throw PackError("unknown record: " + f[0]);
      }
    });
    for (const auto& [f, line] : later) {
      // These records run after the line loop has ended, so its error wrapping no longer applies;
      // the stored line number rebuilds the same form of message.
      try {
        if (f[0] == "after") {
          builder.after(f[1], f[2], count(f[3]));
        } else {
          builder.stemSuffix(f[1], f[2], count(f[3]));
        }
      } catch (const std::exception& e) {
        throw PackError(streams.suffixesName + " line " + std::to_string(line) + ": " + e.what());
      }
    }
  }
  if (streams.bigrams) {
    eachRecord(*streams.bigrams, streams.bigramsName.c_str(), [&builder](const std::vector<std::string>& f, int64_t) {
      expectFields(f, 3, 3);
      // "<s>" is special only as the first field.
      if (f[0] == "<s>") {
        builder.sentenceStart(f[1], count(f[2]));
      } else {
        builder.bigram(f[0], f[1], count(f[2]));
      }
    });
  }
  if (streams.letters) {
    eachRecord(*streams.letters, streams.lettersName.c_str(), [&builder](const std::vector<std::string>& f, int64_t) {
      expectFields(f, 1, 2);
      builder.letterWord(f[0], f.size() == 2 ? count(f[1]) : 1);
    });
  }
  DictionarySource source = builder.source();
  for (auto& list : source.bigrams) {
    // A stable sort keeps ties in their existing order: counts 5, 9, 5 become 9, then the first 5,
    // then the second.
    std::stable_sort(list.next.begin(), list.next.end(),
                     [](const NextWord& a, const NextWord& b) { return a.count > b.count; });
  }
  return source;
}

DictionarySource readSourceFiles(const SourcePaths& paths, DictionarySourceBuilder builder) {
  auto open = [](const std::filesystem::path& p) {
    // Binary mode keeps the platform from translating line ends, which would shift the byte
    // offsets given in errors.
    auto in = std::make_unique<std::ifstream>(p, std::ios::binary);
    if (!*in) throw PackError("cannot open " + p.string());
    return in;
  };
  // Every given path is opened before any record is read, so a missing file is reported first.
  auto words = open(paths.words);
  std::unique_ptr<std::ifstream> bigrams, suffixes, letters;
  if (paths.bigrams) bigrams = open(*paths.bigrams);
  if (paths.suffixes) suffixes = open(*paths.suffixes);
  if (paths.letters) letters = open(*paths.letters);
  // The streams are borrowed: the unique_ptrs own them until readSources returns. A path not given
  // leaves a null pointer, which readSources takes as an absent source. The order must match the
  // members of SourceStreams, since bigrams, suffixes and letters have the same type and a swap
  // would compile.
  SourceStreams streams{words.get(), bigrams.get(), suffixes.get(), letters.get()};
  streams.wordsName = "word list " + paths.words.string();
  if (paths.bigrams) streams.bigramsName = "bigram list " + paths.bigrams->string();
  if (paths.suffixes) streams.suffixesName = "suffix list " + paths.suffixes->string();
  if (paths.letters) streams.lettersName = "letter corpus " + paths.letters->string();
  return readSources(streams, std::move(builder));
}

}  // namespace kavor::pack
