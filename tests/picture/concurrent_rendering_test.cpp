// Pictures are rendered on background threads: several at once must not disturb each other
// (the font, fallback, turned and spine caches are shared).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "picture/paged_picture.h"
#include "picture_fonts.h"

namespace kavor {
namespace {

TEST(PictureRendering, ConcurrentRenderingGivesTheSamePictures) {
  const std::u16string texts[] = {
      u"\u182E\u1823\u1829\u182D\u1823\u182F \u182A\u1822\u1834\u1822\u182D. \u4E2D\u6587\u3002 \U0001F600 !?",
      u"\u182A\u1822\u1834\u1822\u182D \U0001F1F2\U0001F1F3 Kavor, 2024: \uFF01\u3001",
  };
  const auto page = ColumnPicture::Page::copied(std::string(Font::standardName));
  std::vector<std::vector<uint8_t>> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      auto small = page;
      small.maximumPixels = 60'000;
      PagedPicture paged(texts[i % 2], small, PagedPicture::Paging::pictures(), 3);
      results[i] = *paged.sheets().front().png();
    });
  for (auto& t : threads) t.join();
  for (size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;
  EXPECT_NE(results[0], results[1]);
}

}  // namespace
}  // namespace kavor
