#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ipc/ipc_frame.h"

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

  // More items than a frame may hold, each present in full.
  IpcFrame most{IpcFrame::Kind::call, 1, "m", IpcValues(IpcFrame::itemCeiling, IpcAbsent{})};
  ASSERT_TRUE(IpcFrame::decode(bodyOf(most)));
  auto tooMany = bodyOf(most);
  tooMany.push_back(0);
  tooMany[9 + 2 + 3] += 1;  // the count's low byte, after kind, id, name length and name
  cases.push_back({"more values than items allowed", tooMany});
  IpcFrame texts{IpcFrame::Kind::call, 1, "m", {true, IpcTexts(IpcFrame::itemCeiling - 2, "")}};
  ASSERT_TRUE(IpcFrame::decode(bodyOf(texts)));
  auto tooManyTexts = bodyOf(texts);
  tooManyTexts.insert(tooManyTexts.end(), 4, 0);
  tooManyTexts[9 + 2 + 4 + 2 + 1 + 3] += 1;  // the list's count, after the Boolean
  cases.push_back({"texts past the items allowed", tooManyTexts});

  for (const auto& c : cases) EXPECT_FALSE(IpcFrame::decode(c.body)) << c.what;

  // Nor is such a frame ever sent.
  texts.values.push_back(IpcAbsent{});
  texts.values.push_back(IpcAbsent{});
  EXPECT_THROW(texts.encoded(), std::length_error);
}

TEST(IpcFrameReader, HandsOutTheFramesOfAStreamWithRoomForWhatArrived) {
  IpcFrame small{IpcFrame::Kind::call, 1, "pid", {}};
  IpcFrame large{IpcFrame::Kind::reply, 2, "echo", {IpcBytes{std::vector<uint8_t>(3'000'000, 9)}, std::string("x")}};
  std::vector<uint8_t> stream = small.encoded();
  auto more = large.encoded();
  stream.insert(stream.end(), more.begin(), more.end());
  more = small.encoded();
  stream.insert(stream.end(), more.begin(), more.end());

  IpcFrameReader reader;
  std::vector<IpcFrame> frames;
  size_t at = 0, sinceFrame = 0, mostHeld = 0;
  while (at < stream.size()) {
    auto room = reader.room();
    ASSERT_FALSE(room.empty());
    size_t n = std::min({room.size(), stream.size() - at, size_t(100'000)});
    std::memcpy(room.data(), stream.data() + at, n);
    at += n;
    sinceFrame += n;
    // Room beyond what arrived is at most the first room, however large the announced frame.
    EXPECT_LE(reader.held(), 2 * sinceFrame + 64 * 1024);
    mostHeld = std::max(mostHeld, reader.held());
    auto step = reader.took(n);
    ASSERT_NE(step, IpcFrameReader::Step::malformed);
    if (step == IpcFrameReader::Step::frame) {
      frames.push_back(reader.take());
      sinceFrame = 0;
    }
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], small);
  EXPECT_EQ(frames[1], large);
  EXPECT_EQ(frames[2], small);
  EXPECT_GE(mostHeld, 3'000'000u);
  // The room of a large frame is given back once it is read.
  EXPECT_LE(reader.held(), 1024u * 1024);
}

// Readers sharing a budget take their room from it, never past its bound, and give it back.
TEST(IpcFrameReader, TakesItsRoomFromTheBudgetAndGivesItBack) {
  IpcFrameBudget budget(1 << 20);
  IpcFrame small{IpcFrame::Kind::call, 1, "pid", {}};
  IpcFrame large{IpcFrame::Kind::call, 2, "echo", {IpcBytes{std::vector<uint8_t>(3'000'000, 9)}}};
  const auto feed = [&](IpcFrameReader& reader, const std::vector<uint8_t>& stream) {
    for (size_t at = 0; at < stream.size();) {
      auto room = reader.room();
      if (room.empty()) return false;
      const size_t n = std::min(room.size(), stream.size() - at);
      std::memcpy(room.data(), stream.data() + at, n);
      at += n;
      if (reader.took(n) == IpcFrameReader::Step::frame) reader.take();
    }
    return true;
  };
  {
    IpcFrameReader first(&budget);
    EXPECT_TRUE(feed(first, small.encoded()));
    EXPECT_EQ(budget.held(), first.held());
    IpcFrameReader second(&budget);
    // Room for three megabytes is more than the budget has: refused once it would pass it.
    EXPECT_FALSE(feed(second, large.encoded()));
    EXPECT_LE(budget.held(), budget.bound());
    EXPECT_EQ(budget.held(), first.held() + second.held());
  }
  EXPECT_EQ(budget.held(), 0u);
}

TEST(IpcFrame, PiecesSendTheSameBytesAsTheWholeFrame) {
  IpcFrame f{IpcFrame::Kind::call, 5, "keepPicture:named:reply:",
             {IpcBytes{std::vector<uint8_t>(100'000, 3)}, std::string("name"), IpcTexts{std::string(5000, 'a'), "b"},
              IpcBytes{std::vector<uint8_t>(10, 4)}}};
  auto pieces = f.pieces();
  EXPECT_EQ(pieces.runs.size(), 2u);  // the two long runs stay where they lie
  std::vector<uint8_t> joined;
  size_t from = 0;
  for (const auto& r : pieces.runs) {
    joined.insert(joined.end(), pieces.head.begin() + from, pieces.head.begin() + r.at);
    joined.insert(joined.end(), r.run.begin(), r.run.end());
    from = r.at;
  }
  joined.insert(joined.end(), pieces.head.begin() + from, pieces.head.end());
  EXPECT_EQ(joined, f.encoded());
  EXPECT_EQ(pieces.size, joined.size());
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
