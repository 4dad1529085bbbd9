/*
 * Exercises the in-memory secret store: set overwrites, remove takes out just the named key and
 * accepts an absent one, and threads share one store without a lock of their own.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "storage/secret_store.h"

namespace {

using namespace vq::storage;

TEST(SecretStore, GetSetRemoveAndKeys) {
  InMemorySecretStore store;
  EXPECT_FALSE(store.get("token_x"));
  store.set("", "empty key works");
  store.set(token_key("srv"), "a");
  store.set(token_key("srv"), "b");
  store.set(cursor_key("srv"), "c");
  EXPECT_EQ(store.get(""), "empty key works");
  EXPECT_EQ(store.get("token_srv"), "b");
  EXPECT_EQ(store.get("cursor_srv"), "c");
  store.remove("missing");
  store.remove(token_key("srv"));
  EXPECT_FALSE(store.get(token_key("srv")));
  EXPECT_EQ(store.get(cursor_key("srv")), "c");
}

TEST(SecretStore, SharedBetweenThreads) {
  InMemorySecretStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 1000; ++i) {
        std::string key = "k";
        key += std::to_string(t);
        key += '_';
        key += std::to_string(i % 10);
        store.set(key, std::to_string(i));
        (void)store.get(key);
        if (i % 3 == 0) store.remove(key);
      }
    });
  for (auto& th : threads) th.join();
  // Thread 0 writes k0_8 for the last time at i = 998. 998 % 3 is 2, so no remove follows and
  // "998" stays.
  EXPECT_EQ(store.get("k0_8"), "998");
}

}  // namespace
