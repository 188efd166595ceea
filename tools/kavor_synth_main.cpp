// kavor-synth: writes a large synthetic packed dictionary for the benchmarks. Its words
// are random letter sequences with made-up counts; it is not language data and must
// never ship. See tools/pack/synthetic_dictionary.h for what it holds.
//
//   kavor-synth [--words N] [--seed N] [--followers N] [--suffixes N] [--letters FILE] --output FILE
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "pack/dictionary_writer.h"
#include "pack/synthetic_dictionary.h"
#include "platform/files/atomic_file.h"
#include "platform/system/process_signals.h"

namespace {

using namespace kavor;

// main sets only the options it is given, so the defaults named here are those of
// pack::SyntheticOptions and have to change with them.
constexpr const char* kHelp =
    "usage: kavor-synth [--words N] [--seed N] [--followers N] [--suffixes N] [--letters FILE]\n"
    "                   --output FILE\n"
    "\n"
    "Writes a synthetic packed dictionary for benchmarks only: random letter sequences with\n"
    "Zipf-distributed counts, long next-word lists and a suffix inventory with statistics.\n"
    "It is not language data and must never ship.\n"
    "\n"
    "  --words N      number of words (default 300000)\n"
    "  --seed N       seed of the random stream; the same options give the same bytes (default 1)\n"
    "  --followers N  longest next-word list (default 5000)\n"
    "  --suffixes N   size of the suffix inventory (default 200)\n"
    "  --letters FILE train the letter model on this word list (one word a line, optionally a\n"
    "                 tab and a count) instead of the built-in syllables\n"
    "  --output FILE  where to write the dictionary\n";

// Prints the same text as --help, but to standard error and with status 2.
int usage() {
  std::cerr << kHelp;
  return 2;
}

// Takes plain digits only, so "-5", "+5" and " 5" are all bad numbers. At most 18 digits pass, and
// 999999999999999999 is still below INT64_MAX, so std::stoll cannot overflow here.
int64_t number(const std::string& text, int64_t most) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw pack::PackError("bad number: " + text);
  }
  const int64_t v = std::stoll(text);
  if (v > most) throw pack::PackError("number too large: " + text);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  kavor::ignoreFileSizeSignal();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    pack::SyntheticOptions options;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Works wherever an option may stand and ends the run at once with status 0. Right after
      // another option it is read as that option's value instead.
      if (a == "--help" || a == "-h") {
        std::cout << kHelp;
        return 0;
      }
      // Every other option needs a value, so one at the end of the line is a usage error.
      if (i + 1 >= args.size()) return usage();
      const std::string& v = args[++i];
      if (a == "--words") {
        options.words = number(v, INT64_MAX);
      } else if (a == "--seed") {
        // The limit makes the cast lossless: 4294967295 is accepted and 4294967296 is refused.
        options.seed = static_cast<uint32_t>(number(v, 0xFFFFFFFF));
      } else if (a == "--followers") {
        options.maxFollowers = number(v, INT64_MAX);
      } else if (a == "--suffixes") {
        options.suffixes = number(v, INT64_MAX);
      } else if (a == "--letters") {
        // The list is read while the options are parsed, so a missing or empty file stops the run
        // before any dictionary is built.
        std::ifstream in(v);
        if (!in) throw pack::PackError("cannot open " + v);
        options.letterWords = pack::readLetterWords(in);
        if (options.letterWords.empty()) throw pack::PackError("no words in " + v);
      } else if (a == "--output") {
        output = v;
      } else {
        return usage();
      }
    }
    // Catches both a missing --output and one given as an empty text.
    if (output.empty()) return usage();
    // The whole dictionary is built in memory first, so a failure in packing leaves a file already
    // at the output path untouched.
    const auto bytes = pack::packDictionary(pack::syntheticDictionary(options));
    if (!writeFileAtomically(output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
      std::cerr << "kavor-synth: cannot write " << output << "\n";
      return 1;
    }
    std::cout << "kavor-synth: " << options.words << " words, " << bytes.size() << " bytes: " << output << "\n";
    return 0;
  } catch (const std::exception& e) {
    // Bad numbers, unreadable lists and packing errors all end here with status 1; an unknown
    // option gives 2 through usage().
    std::cerr << "kavor-synth: " << e.what() << "\n";
    return 1;
  }
}
