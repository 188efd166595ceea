// The kavor-seal tool, run as the build runs it.
#include "update/seal/code_seal.h"

#include "support/sealed_bundle_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;

struct Run {
  int status;
  std::string out;
};

Run run(const std::string& arguments) {
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  std::string tool = (fs::path(build ? build : ".") / "bin/kavor-seal").string();
  std::string command = "'" + tool + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(KavorSealTool, MakesKeysSealsAndChecks) {
  TempHome home;
  fs::path app = home.path() / "Kavor.app";
  testing::writeBundle(app, {});
  std::string q = "'" + home.path().string() + "/";

  auto release = run("key " + q + "release.key'");
  ASSERT_EQ(release.status, 0) << release.out;
  auto notary = run("key " + q + "notary.key'");
  ASSERT_EQ(notary.status, 0) << notary.out;
  struct stat st;
  ASSERT_EQ(stat((home.path() / "release.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(trimmed(run("public " + q + "release.key'").out), trimmed(release.out));

  auto sealed = run("seal --key " + q + "release.key' --team KAVORTEST1 --notarize " + q + "notary.key' " + q +
                    "Kavor.app'");
  ASSERT_EQ(sealed.status, 0) << sealed.out;
  Signature::Trust trust{{{"r", trimmed(release.out)}}, {{"n", trimmed(notary.out)}}};
  EXPECT_EQ(Signature::check(app, testing::testRequirement(), trust), std::nullopt);

  std::string check = "check --release-key " + trimmed(release.out) + " --notarization-key " + trimmed(notary.out) +
                      " --team KAVORTEST1 " + q + "Kavor.app'";
  auto valid = run(check);
  EXPECT_EQ(valid.status, 0);
  EXPECT_EQ(trimmed(valid.out), "valid");
  testing::writeAll(app / "Contents/MacOS/Kavor", "changed");
  auto invalid = run(check);
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(trimmed(invalid.out), "invalid(-67307)");

  // Sealing without notarization leaves the bundle valid but not ours.
  ASSERT_EQ(run("seal --key " + q + "release.key' --team KAVORTEST1 " + q + "Kavor.app'").status, 0);
  EXPECT_EQ(trimmed(run(check).out), "notOurs(-67050)");
  ASSERT_EQ(run("notarize --key " + q + "notary.key' " + q + "Kavor.app'").status, 0);
  EXPECT_EQ(trimmed(run(check).out), "valid");

  // Refusals: a bad key file, a link that leaves the bundle.
  testing::writeAll(home.path() / "bad.key", "not a key");
  EXPECT_EQ(run("seal --key " + q + "bad.key' --team KAVORTEST1 " + q + "Kavor.app'").status, 1);
  fs::create_symlink("/etc/passwd", app / "Contents/escape");
  EXPECT_EQ(run("seal --key " + q + "release.key' --team KAVORTEST1 " + q + "Kavor.app'").status, 1);
  EXPECT_EQ(run("").status, 2);
}

}  // namespace
}  // namespace kavor
