// kavor-seal: seals a built Kavor.app with a release key (and optionally notarizes it), makes
// key files, and checks a bundle against the code requirement.
//
//   kavor-seal key FILE                       new key; the file holds the private seed (0600),
//                                             the public key is printed
//   kavor-seal public FILE                    prints the public key of a key file
//   kavor-seal seal --key FILE --team TEAM [--notarize FILE] BUNDLE
//   kavor-seal notarize --key FILE BUNDLE
//   kavor-seal check --release-key BASE64 --notarization-key BASE64 --team TEAM BUNDLE
#include "platform/files/atomic_file.h"
#include "update/seal/code_seal.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

int usage() {
  std::cerr << "usage: kavor-seal key FILE | public FILE |\n"
               "       seal --key FILE --team TEAM [--notarize FILE] BUNDLE |\n"
               "       notarize --key FILE BUNDLE |\n"
               "       check --release-key BASE64 --notarization-key BASE64 --team TEAM BUNDLE\n";
  return 2;
}

std::optional<kavor::SealKey> keyFile(const std::string& file) {
  auto key = kavor::SealKey::readFile(file);
  if (!key) std::cerr << "kavor-seal: " << file << " is no key file\n";
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  std::string command = args[0];
  std::map<std::string, std::string> options;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("--")) {
      if (i + 1 >= args.size()) return usage();
      options[args[i]] = args[i + 1];
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 1) return usage();
  try {
    if (command == "key") {
      auto key = kavor::SealKey::generate();
      if (!kavor::writeFileAtomically(rest[0], key.toText(), 0600)) {
        std::cerr << "kavor-seal: cannot write " << rest[0] << "\n";
        return 1;
      }
      std::cout << key.publicKey() << "\n";
      return 0;
    }
    if (command == "public") {
      auto key = keyFile(rest[0]);
      if (!key) return 1;
      std::cout << key->publicKey() << "\n";
      return 0;
    }
    if (command == "seal") {
      if (!options.contains("--key") || !options.contains("--team")) return usage();
      auto release = keyFile(options["--key"]);
      if (!release) return 1;
      std::optional<kavor::SealKey> notarization;
      if (options.contains("--notarize")) {
        notarization = keyFile(options["--notarize"]);
        if (!notarization) return 1;
      }
      kavor::CodeSeal::seal(rest[0], options["--team"], *release, notarization);
      return 0;
    }
    if (command == "notarize") {
      if (!options.contains("--key")) return usage();
      auto key = keyFile(options["--key"]);
      if (!key) return 1;
      kavor::CodeSeal::notarize(rest[0], *key);
      return 0;
    }
    if (command == "check") {
      if (!options.contains("--release-key") || !options.contains("--notarization-key") ||
          !options.contains("--team")) {
        return usage();
      }
      kavor::Signature::Trust trust{{{"release", options["--release-key"]}},
                                    {{"notarization", options["--notarization-key"]}}};
      auto failure = kavor::Signature::check(
          rest[0], kavor::Signature::requirementFor("zz.tesk.inputmethod.kavor", options["--team"]), trust);
      if (failure) {
        std::cout << kavor::Signature::describe(*failure) << "\n";
        return 1;
      }
      std::cout << "valid\n";
      return 0;
    }
  } catch (const kavor::SealError& error) {
    std::cerr << "kavor-seal: " << error.what() << "\n";
    return 1;
  }
  return usage();
}
