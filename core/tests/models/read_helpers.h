#pragma once
// Helpers shared by the data-model tests: read a record that must read, or
// get the message of one that must not (without its position suffix).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "json/read.h"

namespace vq::testing {

template <class T>
T read_ok(std::string_view text) {
  auto r = json::read<T>(text);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().message);
  return r ? std::move(r).value() : T{};
}

template <class T>
std::string error_of(std::string_view text) {
  auto r = json::read<T>(text);
  if (r) return "<read>";
  const std::string& m = r.error().message;
  return m.substr(0, m.find(" at line"));
}

}  // namespace vq::testing
