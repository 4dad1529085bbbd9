// The general reading rules: messages and positions, nesting, numbers,
// strings, duplicate keys, the error envelope.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "json/read.h"
#include "net/api_client/answers.h"

namespace {

using namespace vq;
using models::FileItem;
using models::Folder;
using models::Tag;

// Keeps the position at the end of the message, unlike the helper of the same name in
// read_helpers.h. The marker `<read>` makes a text that reads by mistake show up as a plain
// mismatch.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::read<T>(text);
  if (r) return "<read>";
  return r.error().message;
}

constexpr std::string_view kFile =
    R"({"id":7,"owner_id":2,"name":"a.txt","size":10,"mime_type":"text/plain",)"
    R"("current_version":3,"created_at":"2026-01-01 10:00:00","updated_at":"2026-01-02 10:00:00"})";

// One row of the message table. `run` is a stored function and not a type, so rows that read
// different records can share one array.
struct MessageCase {
  const char* what;
  std::function<std::string()> run;
  std::string expected;
};

// Pins the exact wording and position of each failure. A change to the reader that moves an error
// by one character, or reports a different error first, shows up here.
TEST(ReadingRules, MessagesAndPositions) {
  const MessageCase cases[] = {
      {"empty body", [] { return error_of<FileItem>(""); }, "EOF while parsing a value at line 1 column 0"},
      {"only blanks", [] { return error_of<FileItem>("  \n "); }, "EOF while parsing a value at line 2 column 1"},
      {"html page", [] { return error_of<FileItem>("<html><body>"); }, "expected value at line 1 column 1"},
      {"text for a record", [] { return error_of<Tag>(R"("x\"y")"); },
       R"(invalid type: string "x\"y", expected struct Tag at line 1 column 6)"},
      {"number for a record", [] { return error_of<Tag>("12"); }, "invalid type: integer `12`, expected struct Tag at line 1 column 2"},
      {"null for a record", [] { return error_of<Tag>("null"); }, "invalid type: null, expected struct Tag at line 1 column 4"},
      {"missing field after the closing brace",
       [] { return error_of<Tag>("{\"id\":1,\n  \"color\":\"red\" }"); }, "missing field `name` at line 2 column 17"},
      {"first missing in declaration order",
       [] { return error_of<FileItem>(R"({"id":1,"owner_id":2,"name":"n","mime_type":"m","current_version":1,"updated_at":"u"})"); },
       "missing field `size` at line 1 column 85"},
      {"duplicate key before its value", [] { return error_of<Tag>(R"({"id":1,"name":"a","name" :"a"})"); },
       "duplicate field `name` at line 1 column 26"},
      {"duplicate after null", [] { return error_of<Tag>(R"({"id":1,"name":"a","color":null,"color":"x"})"); },
       "duplicate field `color` at line 1 column 39"},
      {"integer with fraction", [] { return error_of<Tag>(R"({"id":10.5})"); },
       "invalid type: floating point `10.5`, expected i64 at line 1 column 10"},
      {"integer as text", [] { return error_of<Tag>(R"({"id":"5"})"); },
       R"(invalid type: string "5", expected i64 at line 1 column 9)"},
      {"boolean as 1", [] { return error_of<net::FavoriteResponse>(R"({"is_favorite":1})"); },
       "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {"text as number", [] { return error_of<Tag>(R"({"id":1,"name":5})"); },
       "invalid type: integer `5`, expected a string at line 1 column 16"},
      {"list as null", [] { return error_of<net::FilesWrapper>(R"({"files":null})"); },
       "invalid type: null, expected a sequence at line 1 column 13"},
      {"map as list", [] { return error_of<net::BatchCheckResponse>(R"({"results":[]})"); },
       "invalid type: sequence, expected a map at line 1 column 11"},
      {"record element null", [] { return error_of<net::FilesWrapper>(R"({"files":[null]})"); },
       "invalid type: null, expected struct FileItem at line 1 column 14"},
      {"trailing characters", [] { return error_of<net::FavoriteResponse>("{} x"); }, "trailing characters at line 1 column 4"},
      {"surplus array element", [] { return error_of<Tag>(R"([1,"a","b",4])"); }, "trailing characters at line 1 column 12"},
      {"short array", [] { return error_of<Tag>("[1]"); }, "invalid length 1, expected struct Tag with 3 elements at line 1 column 3"},
      {"one-field record", [] { return error_of<net::FilesWrapper>("[]"); },
       "invalid length 0, expected struct FilesWrapper with 1 element at line 1 column 2"},
      {"bad literal", [] { return error_of<net::FavoriteResponse>(R"({"is_favorite":tru})"); }, "expected ident at line 1 column 19"},
      {"missing colon", [] { return error_of<Tag>(R"({"id" 1})"); }, "expected `:` at line 1 column 7"},
      {"missing comma", [] { return error_of<Tag>(R"({"id":1 "name":"a"})"); }, "expected `,` or `}` at line 1 column 9"},
      {"list without comma", [] { return error_of<net::TagsWrapper>(R"({"tags":[[1,"a"] [2,"b"]]})"); },
       "expected `,` or `]` at line 1 column 18"},
      {"trailing comma in object", [] { return error_of<Tag>(R"({"id":1,})"); }, "trailing comma at line 1 column 9"},
      {"trailing comma in list", [] { return error_of<net::TagsWrapper>(R"({"tags":[[1,"a"],]})"); },
       "trailing comma at line 1 column 18"},
      {"key not a text", [] { return error_of<Tag>("{id:1}"); }, "key must be a string at line 1 column 2"},
      {"open object", [] { return error_of<Tag>(R"({"id":1)"); }, "EOF while parsing an object at line 1 column 7"},
      {"open list", [] { return error_of<net::TagsWrapper>(R"({"tags":[)"); }, "EOF while parsing a list at line 1 column 9"},
      {"open text", [] { return error_of<Tag>(R"({"id":1,"name":"ab)"); }, "EOF while parsing a string at line 1 column 18"},
      {"bad number", [] { return error_of<Tag>(R"({"id":-x})"); }, "invalid number at line 1 column 8"},
      {"leading zero", [] { return error_of<Tag>(R"({"id":01})"); }, "invalid number at line 1 column 8"},
      {"float out of range", [] { return error_of<models::UserQuota>(R"({"percent":1e400})"); },
       "number out of range at line 1 column 16"},
      {"malformed skipped value", [] { return error_of<Tag>(R"({"x":[1,,2],"id":1,"name":"a"})"); },
       "expected value at line 1 column 9"},
      {"nested failure keeps its position",
       [] { return error_of<net::TagsWrapper>("{\"tags\":[\n{\"id\":1,\"name\":\"a\"},\n{\"id\":2}]}"); },
       "missing field `name` at line 3 column 8"},
  };
  // The label is printed with a failure because several rows expect similar messages.
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(ReadingRules, UnknownKeysAreSkippedWithAnyValue) {
  // The skipped values hold nested lists and objects, and a text with an escaped quote followed by
  // a brace. Skipping has to follow text escapes, or that brace would end the object too early.
  auto r = json::read<Tag>(R"({"x":{"a":[1,2.5e3,{"b":null}],"c":"\u00e4\"}"},"id":1,"y":[],"name":"n","z":true})");
  ASSERT_TRUE(r) << r.error().message;
  // `color` was not sent, so it holds its default, the empty text.
  EXPECT_EQ(*r, (Tag{1, "n", ""}));
}

TEST(ReadingRules, WhitespaceAfterTheValueOnly) {
  // Blanks, tabs and line breaks are accepted before the value, between its braces and after it.
  // Other characters after the value are an error, as the table above shows.
  EXPECT_TRUE(json::read<net::FavoriteResponse>(" \t{ }\r\n \n"));
}

TEST(ReadingRules, TextEscapesAreDecoded) {
  auto r = json::read<Tag>(R"({"id":1,"name":"a\"b\\c\/\n\u00e4\ud83d\ude00","color":""})");
  ASSERT_TRUE(r) << r.error().message;
  // The two escapes d83d and de00 are halves of one character: 0x10000 + (0x3d << 10) + 0x200 =
  // 0x1f600, written as four UTF-8 bytes. The escape 00e4 becomes the two bytes c3 a4.
  EXPECT_EQ(r->name, "a\"b\\c/\n\xc3\xa4\xf0\x9f\x98\x80");
  // The first half of a pair needs its second half right behind it. Column 23 is the closing
  // quote, found where another escape had to begin.
  EXPECT_EQ(error_of<Tag>(R"({"id":1,"name":"\ud83d"})"), "unexpected end of hex escape at line 1 column 23");
  // This is an ordinary literal and not a raw one, so the byte 0x01 itself stands in the text.
  // Control characters must be sent as escapes.
  EXPECT_EQ(error_of<Tag>("{\"id\":1,\"name\":\"a\x01\"}"), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18");
}

// An id must be written as a plain integer within 64 signed bits. How it fails depends on how the
// number was classified before the field saw it.
TEST(ReadingRules, IntegerAndFloatEdges) {
  struct Case {
    const char* id;
    std::string expected;  // "" means read
  };
  // Whole numbers up to 18446744073709551615 stay integers, so one above the signed range is an
  // invalid value. Past that, or below the signed minimum, the number becomes a float and is an
  // invalid type. A fraction or an exponent makes a float too, even for a whole value such as
  // `1e3`, and so does `-0`, which keeps its sign that way.
  const Case cases[] = {
      {"-9223372036854775808", ""},
      {"9223372036854775807", ""},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {"1.0", "invalid type: floating point `1.0`, expected i64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"-0", "invalid type: floating point `-0.0`, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"id":)") + c.id + R"(,"name":"n"})";
    auto r = json::read<Tag>(text);
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << c.id;
    } else {
      // The error may be looked at only when the read failed, so the test stops here if the text
      // was accepted.
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error().message.substr(0, r.error().message.find(" at line")), c.expected) << c.id;
    }
  }
  auto min = json::read<Tag>(R"({"id":-9223372036854775808,"name":"n"})");
  // The table only checks that the lowest value reads; this checks that it arrives unchanged.
  EXPECT_EQ(min->id, INT64_MIN);

  // Floats take any number; integers become the nearest double.
  const std::pair<const char*, double> floats[] = {
      {"12.5", 12.5}, {"-3", -3.0}, {"1e2", 100.0}, {"0.1", 0.1}, {"18446744073709551615", 18446744073709551615.0}, {"1e-400", 0.0}};
  // Exact comparison works because the compiler rounds the literals to the nearest double as well.
  // 18446744073709551615 has no double of its own and becomes 2^64 on both sides, and `1e-400` is
  // too small and becomes zero.
  for (const auto& [text, value] : floats) {
    auto q = json::read<models::UserQuota>(std::string(R"({"used_bytes":1,"quota_bytes":2,"percent":)") + text + "}");
    ASSERT_TRUE(q) << text << ": " << q.error().message;
    EXPECT_EQ(q->percent, value) << text;
  }
}

// What reading a text as R gives: "reads", or the message without position.
template <class R>
std::string outcome(std::string_view text) {
  // The position is cut off because the tables using this are about the length in the message.
  // Every instance has the same signature, whatever the record type.
  auto r = json::read<R>(text);
  if (r) return "reads";
  const std::string& m = r.error().message;
  return m.substr(0, m.find(" at line"));
}

// Every record with a defaulted field: a short array takes the defaults of
// the fields it leaves out up to the first field without one (an optional
// field has none), whose position the message names.
TEST(ReadingRules, ShortArraysFailAtTheFirstFieldWithoutDefault) {
  using namespace vq::net;
  // The reported length is the index of the field that stopped the read, not the number of values
  // sent. For FileItem, `[7]` passes index 1 by its default and stops at index 2, `owner_id`.
  // Eight values pass index 8 and stop at 9, fourteen stop at 16, nineteen stop at 21. Twenty-two
  // values read, since the last three of the 25 fields have defaults. A field added to or moved
  // within a record changes these numbers.
  const struct {
    // A plain function pointer is enough here, as the rows hold instances of `outcome` that differ
    // only in the record type.
    std::string (*read)(std::string_view);
    const char* text;
    const char* expected;
  } cases[] = {
      {outcome<Tag>, R"([1])", "invalid length 1, expected struct Tag with 3 elements"},
      {outcome<Tag>, R"([1,"a"])", "reads"},
      {outcome<FileItem>, R"([7])", "invalid length 2, expected struct FileItem with 25 elements"},
      {outcome<FileItem>, R"([7,4,2,"a",10,"m",null,3])", "invalid length 9, expected struct FileItem with 25 elements"},
      {outcome<FileItem>, R"([7,4,2,"a",10,"m",null,3,false,null,null,null,"c","u"])",
       "invalid length 16, expected struct FileItem with 25 elements"},
      {outcome<FileItem>, R"([7,4,2,"a",10,"m",null,3,false,null,null,null,"c","u",false,false,null,null,null])",
       "invalid length 21, expected struct FileItem with 25 elements"},
      {outcome<FileItem>, R"([7,4,2,"a",10,"m",null,3,false,null,null,null,"c","u",false,false,null,null,null,0,false,null])",
       "reads"},
      {outcome<Folder>, R"([3,null,1,"D",null])", "invalid length 6, expected struct Folder with 13 elements"},
      {outcome<Folder>, R"([3,null,1,"D",null,2,null,"c","u"])", "reads"},
      {outcome<models::Share>, R"([1])", "invalid length 2, expected struct Share with 10 elements"},
      {outcome<models::Share>, R"([1,"file",2,null,null,3,null])", "invalid length 8, expected struct Share with 10 elements"},
      {outcome<models::Share>, R"([1,"file",2,null,null,3,null,"edit","c"])",
       "invalid length 9, expected struct Share with 10 elements"},
      {outcome<models::PublicLink>, R"([9])", "invalid length 2, expected struct PublicLink with 10 elements"},
      {outcome<models::PublicLink>, R"([9,"file",7,"abc123"])", "invalid length 6, expected struct PublicLink with 10 elements"},
      {outcome<models::PublicLink>, R"([9,"file",7,"abc123","",false,null,null])",
       "invalid length 9, expected struct PublicLink with 10 elements"},
      {outcome<models::ActivityEntry>, R"([1,2])", "invalid length 3, expected struct ActivityEntry with 9 elements"},
      {outcome<models::UserPermissions>, R"([])", "reads"},
      {outcome<models::AuthToken>, R"([1,"Mac","linux","c"])", "invalid length 5, expected struct AuthToken with 7 elements"},
      {outcome<models::AuthToken>, R"([1,"Mac","linux","c","e",null])", "reads"},
      {outcome<models::Capabilities>, R"(["1",1,1,null,null])", "invalid length 7, expected struct Capabilities with 13 elements"},
      {outcome<models::Capabilities>, R"(["1",1,1,null,null,0,false,null,null,null])",
       "invalid length 11, expected struct Capabilities with 13 elements"},
      {outcome<models::ServerInfo>, R"([])", "reads"},
      {outcome<models::ChangeEntry>, R"([1])", "invalid length 3, expected struct ChangeEntry with 7 elements"},
      {outcome<models::ChangesResponse>, R"([null,null,"c"])", "invalid length 3, expected struct ChangesResponse with 5 elements"},
      {outcome<models::ChangesResponse>, R"([null,null,"c",null])", "reads"},
      {outcome<ErrorEnvelope>, R"([])", "reads"},
      {outcome<ListResponse>, R"([[]])", "invalid length 1, expected struct ListResponse with 7 elements"},
      {outcome<ListResponse>, R"([[],[]])", "reads"},
      {outcome<TrashResponse>, R"([])", "reads"},
      {outcome<SearchResponse>, R"([])", "invalid length 0, expected struct SearchResponse with 2 elements"},
      {outcome<SearchResponse>, R"([[]])", "reads"},
      {outcome<FavoriteResponse>, R"([])", "reads"},
      {outcome<ActivityResponse>, R"([])", "reads"},
      {outcome<UserStats>, R"([])", "invalid length 2, expected struct UserStats with 3 elements"},
      {outcome<Login2FAResponse>, R"([])", "reads"},
      {outcome<DiscoveryColors>, R"([])", "reads"},
      {outcome<DiscoveryTheme>, R"(["a",null])", "invalid length 2, expected struct DiscoveryTheme with 4 elements"},
      {outcome<DiscoveryTheme>, R"(["a",null,null])", "reads"},
      {outcome<BrandConfig>, R"([])", "reads"},
      {outcome<ServerDiscovery>, R"([])", "reads"},
      {outcome<UploadInitResponse>, R"(["u1"])", "invalid length 2, expected struct UploadInitResponse with 3 elements"},
      {outcome<UploadChunkResponse>, R"([])", "reads"},
      {outcome<UploadStatusResponse>, R"([])", "reads"},
      {outcome<ExistingFile>, R"([9])", "invalid length 3, expected struct ExistingFile with 6 elements"},
      {outcome<ExistingFile>, R"([9,"a",null,null])", "reads"},
      {outcome<CheckExistsResponse>, R"([])", "invalid length 1, expected struct CheckExistsResponse with 2 elements"},
      {outcome<BatchResultItem>, R"([])", "invalid length 1, expected struct BatchResultItem with 2 elements"},
      {outcome<BatchCheckResult>, R"([])", "invalid length 1, expected struct BatchCheckResult with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

// The decimal digits of factor * base^exp, exactly.
std::string power_digits(unsigned base, int exp, std::uint64_t factor = 1) {
  // Digits are kept in a list because the results run to hundreds of digits, far past any built-in
  // integer. With the lowest digit first, a carry that outgrows the number is simply appended.
  std::vector<unsigned> digits;  // least significant first
  // Splits the factor into digits. A factor of 0 would leave the list empty and give an empty
  // text.
  for (; factor; factor /= 10) digits.push_back(static_cast<unsigned>(factor % 10));
  for (int i = 0; i < exp; ++i) {
    unsigned carry = 0;
    for (auto& d : digits) {
      // One step of long multiplication: for 16 times 2 the list is 6, 1; 6 * 2 = 12 leaves 2 and
      // carries 1, then 1 * 2 + 1 = 3, which gives 32.
      unsigned v = d * base + carry;
      d = v % 10;
      carry = v / 10;
    }
    // What is left over becomes new leading digits. For the bases used here, 2 and 5, it is at
    // most one digit; the loop also covers larger ones.
    for (; carry; carry /= 10) digits.push_back(carry % 10);
  }
  std::string out;
  // Turned round, since a number text starts with its highest digit.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(static_cast<char>('0' + *it));
  return out;
}

// What a float field gives for a number text: the value, or the message.
std::variant<double, std::string> read_percent(const std::string& number) {
  // The other two fields are filled in, so the outcome depends on the number alone. The returned
  // type tells the caller which case it was: a double for a value, a text for a message.
  auto q = json::read<models::UserQuota>(R"({"used_bytes":1,"quota_bytes":2,"percent":)" + number + "}");
  if (!q) return q.error().message.substr(0, q.error().message.find(" at line"));
  return q->percent;
}

// With == a negative zero would equal a positive one. Comparing the bytes keeps them apart, which
// the rows expecting -0.0 rely on.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks rounding and range at both ends of double in three ways: a table of chosen texts, a sweep
// compared with the C library, and the positions of the errors.
TEST(ReadingRules, ExponentsAtAndPastTheLimits) {
  const double max = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  constexpr const char* kOut = "number out of range";
  // Exactly halfway between the largest double and 2^1024, which rounds to
  // even: up, out of range; one less stays in range.
  const std::string above_max = power_digits(2, 970, (std::uint64_t{1} << 54) - 1);
  // The largest double is 2^1024 - 2^971, so the midpoint to 2^1024 is 2^1024 - 2^970, which is
  // (2^54 - 1) * 2^970 as built above.
  std::string below_max = above_max;
  --below_max.back();  // ends in a non-zero even digit
  // Exactly half the smallest denormal, 5^1075 * 10^-1075, which rounds to
  // even: down, to zero; a digit more rounds up.
  const std::string half_tiny = power_digits(5, 1075);
  // Long runs of zeros separate the written exponent from the real size of the number: 1 with 400
  // zeros and `e-400` is 1. A reader that judged the range by the exponent alone would refuse or
  // flatten such texts.
  const std::string zeros400(400, '0');
  // Here the exponent itself is far outside the range of double while the value is not: 10^-10001
  // * 10^10308 = 10^307. With 10310 it is 10^309, which is too large.
  const std::string zeros10k(10000, '0');

  // The texts are strings because some are put together at run time. The type held in `expected`
  // decides which checks a row gets below.
  const struct {
    std::string text;
    std::variant<double, std::string> expected;
  } cases[] = {
      {"1.7976931348623157e308", max},
      {"1.7976931348623158e308", max},
      {"1.7976931348623159e308", kOut},
      {"-1.7976931348623159e308", kOut},
      {"1e308", 1e308},
      {"1e309", kOut},
      {"0.01e310", 1e308},
      {"0.1e310", kOut},
      {below_max, max},
      {above_max, kOut},
      {"-" + above_max, kOut},
      {"1" + zeros400, kOut},
      {"1" + zeros400 + "e-400", 1.0},
      {"0." + zeros400 + "1e401", 1.0},
      {"0." + zeros10k + "1e10308", 1e307},
      {"0." + zeros10k + "1e10310", kOut},
      {"4.9406564584124654e-324", tiny},
      {"2.4703282292062328e-324", tiny},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062327e-324", -0.0},
      {half_tiny + "e-1075", 0.0},
      {half_tiny + "1e-1076", tiny},
      {"-" + half_tiny + "1e-1076", -tiny},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      // Exponents beyond every integer width.
      {"10e9223372036854775807", kOut},
      {"10e9223372036854775808", kOut},
      {"1e+" + std::string(500, '9'), kOut},
      {"-1E" + std::string(500, '9'), kOut},
      {"1e-99999999999999999999", 0.0},
      {"-1e-99999999999999999999", -0.0},
      {"1e-" + std::string(500, '9'), 0.0},
      {"1" + zeros400 + "e-9223372036854775808", 0.0},
      {"0." + zeros400 + "1e9223372036854775807", kOut},
      // A zero stays zero under any exponent.
      {"0e99999999999999999999", 0.0},
      {"-0.0e99999999999999999999", -0.0},
      {"0.000e-99999999999999999999", 0.0},
      // Leading zeros in the exponent count for nothing.
      {"1e" + std::string(300, '0') + "308", 1e308},
      {"5e-" + std::string(300, '0') + "324", tiny},
  };
  for (const auto& c : cases) {
    // Some texts have over ten thousand characters, so a failure prints just the first and last
    // 20.
    const std::string shown = c.text.size() > 40 ? c.text.substr(0, 20) + "..." + c.text.substr(c.text.size() - 20) : c.text;
    auto got = read_percent(c.text);
    if (std::holds_alternative<std::string>(c.expected)) {
      // Whole variants are compared, so a number that reads where a message was expected fails
      // too, instead of throwing.
      EXPECT_EQ(got, c.expected) << shown;
      continue;
    }
    // The text in the message is fetched only if the assertion fails, when `got` does hold one.
    // Without the assertion, fetching the double below would throw for a refused number.
    ASSERT_TRUE(std::holds_alternative<double>(got)) << shown << ": " << std::get<std::string>(got);
    EXPECT_TRUE(same_bits(std::get<double>(got), std::get<double>(c.expected)))
        << shown << ": " << std::get<double>(got) << " instead of " << std::get<double>(c.expected);
    // Correctly rounded, as the C library reads it.
    EXPECT_TRUE(same_bits(std::get<double>(got), std::strtod(c.text.c_str(), nullptr))) << shown;
  }

  // Many mantissa and exponent digits around both ends, against the C library.
  const std::string mantissas[] = {"1", "9", "2.4703282292062327", "4.9406564584124654", "1.7976931348623157",
                                   "17976931348623157081452742373170435679807056752584", "0.00000000000000000000001",
                                   "123456789012345678901234567890.123456789012345678901234567890"};
  // Eight mantissas, from one digit to sixty, some with leading zeros and some spelling the limits
  // themselves, so that rounding meets many digit patterns.
  for (const auto& m : mantissas) {
    for (int e = -380; e <= 340; ++e) {
      // Thins out the middle, where neither limit is near for short mantissas: from -299 to 279
      // only multiples of 37 are tried. That leaves 81 + 16 + 61 = 158 exponents per mantissa.
      if (e > -300 && e < 280 && e % 37 != 0) continue;
      const std::string text = m + "e" + std::to_string(e);
      errno = 0;
      const double want = std::strtod(text.c_str(), nullptr);
      auto got = read_percent(text);
      // The C library gives infinity on overflow, where the reader must give an error. Underflow
      // is no error in either, so zeros and denormals go to the bit comparison.
      if (std::isinf(want)) {
        EXPECT_EQ(got, (std::variant<double, std::string>(kOut))) << text;
      } else {
        ASSERT_TRUE(std::holds_alternative<double>(got)) << text << ": " << std::get<std::string>(got);
        EXPECT_TRUE(same_bits(std::get<double>(got), want)) << text;
      }
    }
  }

  // The message carries the position after the number, or, for an
  // exponent past 32 bits, after the exponent's digit that overflows;
  // integer fields and free values read exponents by the same rules.
  EXPECT_EQ(error_of<models::UserQuota>(R"({"percent":1e400})"), "number out of range at line 1 column 16");
  // `{"percent":` takes 11 columns and `10e` three more, so the tenth exponent digit is column 24.
  // In the two rows after this one the exponent leaves 32 bits at that same digit, so the digits
  // behind it do not move the position.
  EXPECT_EQ(error_of<models::UserQuota>(R"({"percent":10e2147483647})"), "number out of range at line 1 column 24");
  EXPECT_EQ(error_of<models::UserQuota>(R"({"percent":10e21474836480})"), "number out of range at line 1 column 24");
  EXPECT_EQ(error_of<models::UserQuota>(R"({"percent":10e9223372036854775807})"), "number out of range at line 1 column 24");
  // Ten leading zeros take up columns without adding to the exponent: 11 + 5 + 10 + 10 = 36.
  EXPECT_EQ(error_of<models::UserQuota>(R"({"percent":0.5e+000000000021474836500})"), "number out of range at line 1 column 36");
  EXPECT_EQ(error_of<Tag>(R"({"id":1e99999999999999999999,"name":"n"})"), "number out of range at line 1 column 18");
  // A huge negative exponent is not out of range. The number becomes negative zero, all twenty
  // digits are taken, and the integer field then refuses it for its type.
  EXPECT_EQ(error_of<Tag>(R"({"id":-1e-99999999999999999999,"name":"n"})"),
            "invalid type: floating point `-0.0`, expected i64 at line 1 column 30");
  // The item is a free value, so the number is read there without a declared type, and vanishing
  // to zero is accepted there too.
  auto entry = json::read<models::ChangeEntry>(R"({"id":1,"item_id":2,"timestamp":"t","item":[1e-99999999999999999999]})");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(error_of<models::ChangeEntry>(R"({"id":1,"item_id":2,"timestamp":"t","item":[10e9223372036854775807]})"),
            "number out of range at line 1 column 57");
}

// Builds `levels` nested lists inside the value of `key` of a tag object:
// the tag object is level 1.
std::string nested_under(const char* key, int levels) {
  // `id` and `name` come first so that the record is complete, and the result depends on the
  // nested value alone.
  std::string text = R"({"id":1,"name":"n",")";
  text += key;
  text += "\":";
  // Equal numbers of opening and closing brackets, with the innermost list empty.
  text.append(static_cast<std::size_t>(levels), '[');
  text.append(static_cast<std::size_t>(levels), ']');
  text += "}";
  return text;
}

TEST(ReadingRules, NestingLimit) {
  // A change entry's item is a free value: its lists count as levels.
  auto entry = [](int levels) {
    // This opening part is 43 characters long, so the list numbered n opens at column 43 + n.
    std::string text = R"({"id":1,"item_id":2,"timestamp":"t","item":)";
    text.append(static_cast<std::size_t>(levels), '[');
    text.append(static_cast<std::size_t>(levels), ']');
    return json::read<models::ChangeEntry>(text + "}");
  };
  EXPECT_TRUE(entry(126));  // 1 + 126 = 127 levels
  // One more list makes 128 levels. The bracket that goes too far is the 127th, at column 43 + 127
  // = 170.
  auto refused = entry(127);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column 170");
}

TEST(ReadingRules, DeepValueUnderUnknownKeyIsSkipped) {
  // 200 levels are past the limit of 127, yet the text reads: the limit holds for values that are
  // kept, not for skipped ones.
  EXPECT_TRUE(json::read<Tag>(nested_under("deep", 200)));
  // Deep enough that a skip using a stack frame per level would risk running out of stack.
  std::string hostile = nested_under("deep", 100000);
  auto r = json::read<Tag>(hostile);
  ASSERT_TRUE(r) << r.error().message;
  // Broken at the bottom: still an error, not a crash.
  std::string broken = hostile;
  // The text ends in `]}`, so this removes the last closing bracket. The brace then meets a list
  // that is still open, which the skip can notice only if it keeps track of all the levels.
  broken.erase(broken.size() - 2, 1);
  EXPECT_FALSE(json::read<Tag>(broken));
  // The same depth read into a free value is refused, not recursed into.
  std::string deep_item = R"({"id":1,"item_id":2,"timestamp":"t","item":)";
  deep_item.append(100000, '[');
  // The lists are not even closed, but the read ends at level 128, at the same column as in the
  // test before, and does not get as far as the missing brackets.
  EXPECT_EQ(json::read<models::ChangeEntry>(deep_item).error().message, "recursion limit exceeded at line 1 column 170");
}

// An error text is returned only when the whole body reads as an envelope and the text is not
// empty. A body that cannot be read gives no error here, just like one without an error.
TEST(ErrorEnvelope, Rule) {
  struct Case {
    const char* body;
    std::optional<std::string> error;
  };
  // Blanks count as a text, so two spaces are returned as they are, and the array form works as
  // well. A null, a number, a second `error` key or characters after the object give nothing.
  const Case cases[] = {
      {R"({"error":"Datei gesperrt","files":[]})", "Datei gesperrt"},
      {R"({"error":"  "})", "  "},
      {R"(["boom"])", "boom"},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {R"({"error":""})", std::nullopt},
      {R"({"error":null})", std::nullopt},
      {R"({"error":5})", std::nullopt},
      {R"({"error":"a","error":"b"})", std::nullopt},
      {R"({"error":"a"} trailing)", std::nullopt},
      {R"("error")", std::nullopt},
      {"", std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(net::read_error_envelope(c.body), c.error) << c.body;
  // A body with `error` twice is then read as the record, which skips it.
  EXPECT_TRUE(json::read<net::FavoriteResponse>(R"({"error":"a","error":"b","is_favorite":true})"));
}

}  // namespace
