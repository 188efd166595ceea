// kavor-pack: builds the packed dictionary and the glosses file from the plain
// language-data sources, builds the whole built-in language data from data/sources/,
// and lists the words of a packed dictionary or the entries of a glosses file.
//
//   kavor-pack data --sources DIR --output DIR [--version N]
//   kavor-pack build --words FILE [--bigrams FILE] [--suffixes FILE] [--letters FILE]
//                    [--seed N] [--scale N] [--marks-y] --output FILE
//   kavor-pack glosses SOURCE OUTPUT [--seed N]
//   kavor-pack dump FILE
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pack/builtin_data.h"
#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "pack/glosses_writer.h"
#include "pack/source_files.h"
#include "platform/files/atomic_file.h"
#include "platform/system/process_signals.h"

namespace {

using namespace kavor;

// Exit status 2 is kept for a wrong command line; failures while working return 1.
int usage() {
  std::cerr << "usage: kavor-pack data --sources DIR --output DIR [--version N]\n"
               "       kavor-pack build --words FILE [--bigrams FILE] [--suffixes FILE] [--letters FILE]\n"
               "                        [--seed N] [--scale N] [--marks-y] --output FILE\n"
               "       kavor-pack glosses SOURCE OUTPUT [--seed N]\n"
               "       kavor-pack dump FILE\n";
  return 2;
}

// Reads a whole unsigned number no larger than most. Base 0 lets the prefix choose the base, so
// 0x10 is 16 and 010 is 8. stoull stops at the first character it cannot use, and comparing used
// with the length refuses 12x. It also accepts a minus sign and wraps the value round, hence the
// check for '-'. Text with no number at all makes stoull itself throw, which main reports like any
// other error.
uint64_t number(const std::string& text, uint64_t most) {
  size_t used = 0;
  const uint64_t v = std::stoull(text, &used, 0);
  if (used != text.size() || v > most || text.empty() || text[0] == '-') throw pack::PackError("bad number: " + text);
  return v;
}

int data(const std::vector<std::string>& args) {
  std::string sources, output;
  int64_t version = pack::kDefaultDataVersion;
  // Arguments are taken in pairs. A last option without a value is never looked at here; the odd
  // count is refused after the loop.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--sources") {
      sources = args[i + 1];
    } else if (args[i] == "--output") {
      output = args[i + 1];
    } else if (args[i] == "--version") {
      // The bound is the largest int64_t, so the cast cannot turn the version negative.
      version = static_cast<int64_t>(number(args[i + 1], 0x7FFFFFFFFFFFFFFFull));
    } else {
      return usage();
    }
  }
  if (args.size() % 2 != 0 || sources.empty() || output.empty()) return usage();
  pack::writeBuiltinData(pack::buildBuiltinData(pack::LanguageSourceTexts::read(sources), version), output);
  return 0;
}

int build(const std::vector<std::string>& args) {
  pack::SourcePaths paths;
  pack::DictionarySourceBuilder options;
  std::string output;
  bool haveWords = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The one option without a value. It must be handled before the next argument is consumed, or
    // it would swallow the option after it.
    if (a == "--marks-y") {
      options.marksY();
      continue;
    }
    // Every other option needs a value, so one standing last is a usage error and args[++i] stays
    // in range.
    if (i + 1 >= args.size()) return usage();
    const std::string& v = args[++i];
    if (a == "--words") {
      paths.words = v;
      haveWords = true;
    } else if (a == "--bigrams") {
      paths.bigrams = v;
    } else if (a == "--suffixes") {
      paths.suffixes = v;
    } else if (a == "--letters") {
      paths.letters = v;
    } else if (a == "--seed") {
      // The bound matches the target type, here and for the scale, so a number too large is an
      // error and is not silently cut down.
      options.seed(static_cast<uint32_t>(number(v, 0xFFFFFFFFu)));
    } else if (a == "--scale") {
      options.scale(static_cast<uint16_t>(number(v, 0xFFFF)));
    } else if (a == "--output") {
      output = v;
    } else {
      return usage();
    }
  }
  if (!haveWords || output.empty()) return usage();
  // The options gathered above go into reading the sources, and what comes back is packed in
  // memory. The output is touched only after both steps have succeeded.
  const auto bytes = pack::packDictionary(pack::readSourceFiles(paths, options));
  if (!writeFileAtomically(output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    std::cerr << "kavor-pack: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

// The view only borrows the bytes, so they must outlive the call. Failure is reported here, and
// the caller just turns the result into an exit status.
bool writeOut(const std::string& output, const std::vector<uint8_t>& bytes) {
  if (writeFileAtomically(output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    return true;
  }
  std::cerr << "kavor-pack: cannot write " << output << "\n";
  return false;
}

// Takes source and output by position, with --seed allowed only after them: the count must be 2,
// or 4 with --seed third. Without it the header keeps its default seed.
int glosses(const std::vector<std::string>& args) {
  pack::GlossesHeader header;
  if (args.size() == 4 && args[2] == "--seed") {
    header.seed = static_cast<uint32_t>(number(args[3], 0xFFFFFFFFu));
  } else if (args.size() != 2) {
    return usage();
  }
  return writeOut(args[1], pack::packGlosses(pack::readGlossesSourceFile(args[0]), header)) ? 0 : 1;
}

// Takes over the mapped bytes. Damage may show only after some entries have been printed, so
// standard output is flushed first to put the message after them.
int dumpGlossesFile(const std::string& path, std::shared_ptr<const ByteBuffer> bytes) {
  if (!dumpGlosses(*Glosses::open(std::move(bytes)), std::cout)) {
    std::cout.flush();
    std::cerr << "kavor-pack: the entries of " << path << " are damaged\n";
    return 1;
  }
  return 0;
}

// The first four bytes decide the format: KVGL means a glosses file, anything else is opened as a
// packed dictionary. The size is checked first so that a shorter file is not read past its end.
int dump(const std::string& path) {
  auto bytes = ByteBuffer::map(path);
  if (bytes->size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes->data()), 4) == "KVGL") {
    return dumpGlossesFile(path, std::move(bytes));
  }
  // Opens the file again by its path; the mapping above served only to look at the first bytes.
  const auto dictionary = PackedDictionary::contentsOf(path);
  if (!dumpWords(*dictionary, std::cout)) {
    std::cout.flush();
    std::cerr << "kavor-pack: the word list of " << path << " is damaged\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any command runs, so that it is in effect for every file written.
  kavor::ignoreFileSizeSignal();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  try {
    // Each command gets its arguments without its own name, so their positions start at 0.
    if (args[0] == "data") return data({args.begin() + 1, args.end()});
    if (args[0] == "build") return build({args.begin() + 1, args.end()});
    if (args[0] == "glosses") return glosses({args.begin() + 1, args.end()});
    // A dump with no file or with several falls through to the usage text.
    if (args[0] == "dump" && args.size() == 2) return dump(args[1]);
    return usage();
  } catch (const std::exception& e) {
    // Commands let their exceptions reach this point, so bad numbers and unreadable sources end in
    // one message and status 1.
    std::cerr << "kavor-pack: " << e.what() << "\n";
    return 1;
  }
}
