// The request bodies of `batch` and `batch_check_exists`, byte for byte.

#include <gtest/gtest.h>

#include "json/write.h"
#include "net/api_client/answers.h"

namespace {

using namespace vq;
using net::BatchOperation;
using Params = std::map<std::string, std::string>;

TEST(BatchBody, ExactBytes) {
  // The parameters are listed with type first but expected with folder_id first: they live in a
  // std::map, which orders them by key whatever the order of insertion.
  std::vector<BatchOperation> move = {
      {"mv", Params{{"type", "file"}, {"id", "7"}, {"folder_id", "42"}}},
      {"mv", Params{{"type", "folder"}, {"id", "9"}, {"folder_id", "42"}}},
  };
  EXPECT_EQ(net::batch_body(move),
            R"({"operations":[{"action":"mv","params":{"folder_id":"42","id":"7","type":"file"}},)"
            R"({"action":"mv","params":{"folder_id":"42","id":"9","type":"folder"}}]})");
  EXPECT_EQ(net::batch_body({}), R"({"operations":[]})");
  // An operation without parameters still carries the key, with null as its value.
  EXPECT_EQ(net::batch_body({{"rm", std::nullopt}}), R"({"operations":[{"action":"rm","params":null}]})");
  EXPECT_EQ(net::batch_body({{"cp", Params{{"folder_id", ""}, {"id", "-3"}, {"type", "file"}}}}),
            R"({"operations":[{"action":"cp","params":{"folder_id":"","id":"-3","type":"file"}}]})");
  EXPECT_EQ(net::batch_check_exists_body({"abc", "def"}), R"({"checksums":["abc","def"]})");
  EXPECT_EQ(net::batch_check_exists_body({}), R"({"checksums":[]})");
}

TEST(BatchBody, KeysInByteOrderAndTextEscapes) {
  json::Value obj = json::Value::object();
  obj.set("b", json::Value("\"\\/\n\t\x01\x7f\xc3\xa4"));
  obj.set("B", json::Value(1));
  obj.set("a", json::Value::array());
  // Upper case sorts before lower case by byte value, so B comes first. The control byte 0x01 is
  // escaped, while the slash, 0x7f and the two UTF-8 bytes go out unchanged.
  EXPECT_EQ(json::write(obj), "{\"B\":1,\"a\":[],\"b\":\"\\\"\\\\/\\n\\t\\u0001\x7f\xc3\xa4\"}");
}

TEST(NumberText, ShortestFormIndependentOfLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma must not leak in
  // Whole numbers keep ".0". 1e15 is still written out in full and 1e16 is not; on the small side
  // 0.0001 stays plain.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"}, {10.5, "10.5"}, {-0.0, "-0.0"}, {1e300, "1e300"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"}, {1e-7, "1e-7"}, {123.456, "123.456"}, {1.5e-10, "1.5e-10"}};
  for (auto [value, text] : cases) EXPECT_EQ(json::format_double(value), text);
  // The locale belongs to the whole process, so it must be reset for later tests. EXPECT lets the
  // loop finish, so this line is reached even after a mismatch.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
