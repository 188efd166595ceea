#include <gtest/gtest.h>

#include <cstring>

#include "platform/ipc_frame.h"

namespace kavor {
namespace {

std::vector<uint8_t> bodyOf(const IpcFrame& f) {
  auto all = f.encoded();
  return std::vector<uint8_t>(all.begin() + IpcFrame::headerSize, all.end());
}

TEST(IpcFrame, EveryValueKindSurvivesTheRoundTrip) {
  IpcFrame f{IpcFrame::Kind::reply, 0xFFFF'FFFF'0000'0001ull, "get:counted:limit:reply:",
             {IpcAbsent{}, true, false, int64_t(-1), int64_t(INT64_MIN), IpcBytes{{0, 1, 255}}, IpcBytes{},
              std::string("Кавор\0x", 13), std::string(), IpcTexts{"a", "", "ᠮᠣᠩᠭᠣᠯ"}, IpcTexts{}}};
  auto all = f.encoded();
  ASSERT_EQ(IpcFrame::bodyLength(all.data()), all.size() - IpcFrame::headerSize);
  auto back = IpcFrame::decode(bodyOf(f));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
}

TEST(IpcFrame, MalformedBodiesAreRefused) {
  IpcFrame good{IpcFrame::Kind::call, 7, "echo", {int64_t(5), std::string("abc"), IpcTexts{"x"}}};
  auto body = bodyOf(good);
  ASSERT_TRUE(IpcFrame::decode(body));

  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  auto kind = body;
  kind[0] = 9;
  cases.push_back({"unknown kind", kind});
  for (size_t cut : {size_t(1), size_t(9), size_t(12), body.size() - 1}) {
    cases.push_back({"cut short", std::vector<uint8_t>(body.begin(), body.begin() + cut)});
  }
  auto extra = body;
  extra.push_back(0);
  cases.push_back({"bytes left over", extra});
  // The value count, after kind (1), id (8), name length (1) and name (4).
  auto count = body;
  count[14] = 0x7F;
  cases.push_back({"count past the end", count});
  auto tag = body;
  tag[18] = 42;
  cases.push_back({"unknown tag", tag});
  // A text whose length runs past the end of the body.
  IpcFrame text{IpcFrame::Kind::call, 1, "m", {std::string("abcd")}};
  auto longText = bodyOf(text);
  longText[longText.size() - 5] = 0x10;
  cases.push_back({"text length past the end", longText});
  IpcFrame flag{IpcFrame::Kind::call, 1, "m", {true}};
  auto badBool = bodyOf(flag);
  badBool.back() = 2;
  cases.push_back({"Boolean other than 0 or 1", badBool});
  IpcFrame list{IpcFrame::Kind::call, 1, "m", {IpcTexts{"a"}}};
  auto longList = bodyOf(list);
  longList[longList.size() - 8] = 0xFF;  // the list's count
  cases.push_back({"list count past the end", longList});

  for (const auto& c : cases) EXPECT_FALSE(IpcFrame::decode(c.body)) << c.what;
}

TEST(IpcFrame, TheCeilingHoldsTheLargestKeptPicture) {
  IpcFrame picture{IpcFrame::Kind::call, 1, "keepPicture:named:reply:",
                   {IpcBytes{std::vector<uint8_t>(64u * 1024 * 1024)}, std::string("kavor-2025-03-07-141502.png")}};
  auto all = picture.encoded();
  EXPECT_LE(all.size() - IpcFrame::headerSize, IpcFrame::ceiling);
  // A little more than the room left passes the ceiling.
  picture.values.push_back(IpcBytes{std::vector<uint8_t>(5000)});
  EXPECT_THROW(picture.encoded(), std::length_error);
}

TEST(IpcFrame, TypedReadersTellTypesApart) {
  EXPECT_EQ(ipcBool(IpcValue(true)), true);
  EXPECT_FALSE(ipcBool(IpcValue(int64_t(1))));
  EXPECT_EQ(ipcInteger(IpcValue(int64_t(-1))), -1);
  EXPECT_FALSE(ipcInteger(IpcValue(false)));
  EXPECT_TRUE(ipcBytes(IpcValue(IpcBytes{{1}})));
  EXPECT_FALSE(ipcBytes(IpcValue(std::string("x"))));
  EXPECT_FALSE(ipcText(IpcValue(IpcBytes{})));
  EXPECT_TRUE(ipcIsAbsent(IpcValue(IpcAbsent{})));
}

}  // namespace
}  // namespace kavor
