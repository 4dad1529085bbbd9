/*
 * Checks that a result holding a move-only value gives it up by a move, and that a failed one
 * tests false and keeps its error.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

vq::Result<std::unique_ptr<int>, std::string> make(bool good) {
  if (good) return std::make_unique<int>(7);
  return vq::err(std::string("kaputt"));
}

TEST(Result, HoldsValueOrErrorAndMovesOut) {
  auto good = make(true);
  ASSERT_TRUE(good.ok());
  std::unique_ptr<int> p = std::move(good).value();
  EXPECT_EQ(*p, 7);

  auto bad = make(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "kaputt");
}

}  // namespace
