/*
 * Checks the locked dictionary. Four threads write, read and remove over 50 shared keys and must
 * only ever see whole 100-character values. The conditional write succeeds only when the current
 * entry matches the expected one, with nullopt standing for no entry.
 */
#include "platform/vorareutilities/ZUZMutableDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vorare {
namespace {

TEST(ZUZMutableDictionaryTest, ConcurrentWritersAndReadersSeeWholeValues) {
  ZUZMutableDictionary<std::string, std::string> cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        // i % 50 spreads each thread's 500 writes over keys k0 to k49.
        std::string key = "k" + std::to_string(i % 50);
        cache.setObject(std::string(100, static_cast<char>('a' + t)), key);
        if (auto value = cache.objectForKey(key)) {
          ASSERT_EQ(value->size(), 100u);
          // Each writer's value is 100 copies of its own letter, so a value mixing two threads'
          // letters would fail here.
          ASSERT_EQ(*value, std::string(100, value->front()));
        }
        if (i % 7 == 0) cache.removeObjectForKey(key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // At most the 50 keys exist, and the periodic removals may leave fewer.
  EXPECT_LE(cache.count(), 50u);
  auto snapshot = cache.dictionary();
  // The threads are joined, so nothing changes between the snapshot and the count.
  EXPECT_EQ(snapshot.size(), cache.count());
  cache.removeAllObjects();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_FALSE(cache.objectForKey("k1"));
}

TEST(ZUZMutableDictionaryTest, ConditionalWriteAndWholeReplacement) {
  ZUZMutableDictionary<std::string, std::string> cache;
  EXPECT_TRUE(cache.setObjectIfUnchanged("a", "k", std::nullopt)) << "absent as expected";
  EXPECT_FALSE(cache.setObjectIfUnchanged("b", "k", std::nullopt)) << "no longer absent";
  EXPECT_FALSE(cache.setObjectIfUnchanged("b", "k", std::string("x")));
  EXPECT_TRUE(cache.setObjectIfUnchanged("b", "k", std::string("a")));
  EXPECT_EQ(cache.objectForKey("k"), "b");
  EXPECT_FALSE(cache.setObjectIfUnchanged("c", "gone", std::string("b"))) << "expected an entry";

  cache.setDictionary({{"n", "1"}});
  EXPECT_EQ(cache.dictionary(), (std::map<std::string, std::string, std::less<>>{{"n", "1"}}));
}

}  // namespace
}  // namespace vorare
