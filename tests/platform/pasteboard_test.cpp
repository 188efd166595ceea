/*
 * Checks pasteboard items whose bytes are either set at once or promised through a producer that
 * runs when find first asks for them. Copies of an item, including those that pass through the
 * pasteboard, share one promise, so its producer runs once for all of them and its result, even a
 * failed one, is kept. Listing types or copying items leaves the producer alone, but comparing
 * items may run it.
 */
#include "platform/windows/pasteboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kavor {
namespace {

using Bytes = std::vector<uint8_t>;

// A producer that counts its runs and gives `result`.
PromisedBytes::Producer counting(std::atomic<int>& runs, std::optional<Bytes> result) {
  // The counter is captured by reference and must outlive every item holding this producer; the
  // result is captured by value.
  return [&runs, result] {
    ++runs;
    return result;
  };
}

TEST(PasteboardItem, APromisedTypeIsMadeOnFirstRequestOnly) {
  std::atomic<int> runs{0};
  PasteboardItem item;
  item.set("image/png", {1, 2});
  item.promise("image/tiff", counting(runs, Bytes{7, 8, 9}));
  EXPECT_EQ(item.types(), (std::vector<std::string>{"image/png", "image/tiff"}));
  ASSERT_NE(item.find("image/png"), nullptr);
  EXPECT_EQ(item.find("text/plain"), nullptr);
  EXPECT_EQ(runs, 0);  // nobody asked for the promised type yet

  MemoryPasteboard pasteboard;
  ASSERT_TRUE(pasteboard.writeObjects({item}));
  const auto first = pasteboard.items();
  const auto second = pasteboard.items();
  EXPECT_EQ(runs, 0);
  ASSERT_NE(first[0].find("image/tiff"), nullptr);
  EXPECT_EQ(*first[0].find("image/tiff"), (Bytes{7, 8, 9}));
  EXPECT_EQ(*second[0].find("image/tiff"), (Bytes{7, 8, 9}));  // another copy, the same promise
  EXPECT_EQ(*item.find("image/tiff"), (Bytes{7, 8, 9}));
  EXPECT_EQ(runs, 1);
}

TEST(PasteboardItem, AFailedProducerGivesNoDataForItsType) {
  struct Case {
    const char* name;
    PromisedBytes::Producer producer;
  };
  const Case cases[] = {
      {"nothing", [] { return std::optional<Bytes>(); }},
      {"throws", []() -> std::optional<Bytes> { throw std::runtime_error("no encoder"); }},
      {"no producer", nullptr},
  };
  // An empty result, an exception and a null producer all end as a null find, and the item's other
  // types stay readable.
  for (const auto& c : cases) {
    PasteboardItem item;
    item.set("image/png", {1});
    item.promise("image/tiff", c.producer);
    EXPECT_EQ(item.find("image/tiff"), nullptr) << c.name;
    EXPECT_EQ(item.find("image/tiff"), nullptr) << c.name;  // the failure is kept too
    EXPECT_NE(item.find("image/png"), nullptr) << c.name;
  }
  PasteboardItem none;
  // A null promise is not even listed as a type, so nobody is offered data that cannot come.
  none.promise("image/tiff", std::shared_ptr<const PromisedBytes>());
  EXPECT_TRUE(none.types().empty());
}

TEST(PasteboardItem, TheProducerIsLetGoOnceItHasRun) {
  auto held = std::make_shared<int>(5);
  std::weak_ptr<int> watch = held;
  PasteboardItem item;
  // Moving the pointer into the lambda leaves the producer as its only owner, so the weak pointer
  // expires exactly when the producer is destroyed. The made bytes stay available after that.
  item.promise("image/tiff", [held = std::move(held)] { return std::optional<Bytes>(Bytes{uint8_t(*held)}); });
  EXPECT_FALSE(watch.expired());
  ASSERT_NE(item.find("image/tiff"), nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*item.find("image/tiff"), (Bytes{5}));
}

TEST(PasteboardItem, ItemsCompareByTheBytesTheyOffer) {
  std::atomic<int> runs{0};
  PasteboardItem set;
  set.set("image/png", {1});
  set.set("image/tiff", {2});
  PasteboardItem promised;
  promised.set("image/png", {1});
  promised.promise("image/tiff", counting(runs, Bytes{2}));
  // Equality needs the promised bytes, so this comparison runs the producer; one run is enough.
  EXPECT_EQ(set, promised);
  EXPECT_EQ(runs, 1);
  PasteboardItem other;
  other.set("image/png", {1});
  other.promise("image/tiff", counting(runs, Bytes{3}));
  EXPECT_NE(set, other);
  PasteboardItem failed;
  failed.set("image/png", {1});
  failed.promise("image/tiff", counting(runs, std::nullopt));
  // A failed promise has no bytes to match the {2} of the other item, so the two differ.
  EXPECT_NE(set, failed);
  PasteboardItem pngOnly;
  pngOnly.set("image/png", {1});
  EXPECT_NE(pngOnly, set);
  EXPECT_EQ((PasteboardItem{{}, std::filesystem::path("/a")}), (PasteboardItem{{}, std::filesystem::path("/a")}));
  EXPECT_NE((PasteboardItem{{}, std::filesystem::path("/a")}), (PasteboardItem{{}, std::filesystem::path("/b")}));
}

// Several threads ask at once: one makes the bytes, the others wait and get the same bytes.
TEST(PasteboardItem, ConcurrentRequestsMakeThePromiseOnce) {
  std::atomic<int> runs{0};
  PasteboardItem item;
  item.promise("image/tiff", [&runs] {
    ++runs;
    // Gives the other threads a chance to ask while the bytes are still being made.
    std::this_thread::yield();
    return std::optional<Bytes>(Bytes(4096, 42));
  });
  std::vector<const Bytes*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread searches its own short-lived copy and writes its own slot, so the vector needs
    // no lock. The pointer stays valid after the copy is gone because the outer item still holds
    // the shared promise.
    threads.emplace_back([&, i] { seen[i] = PasteboardItem(item).find("image/tiff"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
  for (const auto* bytes : seen) {
    ASSERT_NE(bytes, nullptr);
    // Compares addresses, not contents: all threads must see the one shared buffer.
    EXPECT_EQ(bytes, seen[0]);
    EXPECT_EQ(bytes->size(), 4096u);
  }
}

}  // namespace
}  // namespace kavor
