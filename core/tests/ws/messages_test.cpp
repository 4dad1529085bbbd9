// Reading the server's texts: welcome, sequence numbers and event decoding.

#include <gtest/gtest.h>

#include "net/ws/messages.h"

namespace vq::net::ws {
namespace {

// A welcome is recognised first: it moves the sequence to its own seq if it has one, and its
// events are not delivered, as the row with seq 5 shows. Other messages need an events array
// before their seq counts. A seq that is text, a fraction or too large for int64_t leaves the
// counter alone, while the events beside it still come through.
TEST(LiveMessages, SequenceNumbersFollowTheMessageForm) {
  struct Case {
    std::string text;
    bool welcome;
    size_t changes;
    int64_t seq_after;  // starting from 1
  } cases[] = {
      {R"({"type":"welcome"})", true, 0, 1},
      {R"({"type":"welcome","seq":100})", true, 0, 100},
      {R"({"type":"welcome","seq":5,"events":[{"type":"x"}]})", true, 0, 5},
      {R"({"seq":7})", false, 0, 1},
      {R"({"seq":7,"events":[]})", false, 0, 7},
      {R"({"seq":-4,"events":[]})", false, 0, -4},
      {R"({"seq":"7","events":[{"type":"x"}]})", false, 1, 1},
      {R"({"seq":7.5,"events":[]})", false, 0, 1},
      {R"({"seq":99999999999999999999,"events":[]})", false, 0, 1},
      {R"({"type":"Welcome","seq":3})", false, 0, 1},
      {R"({"events":{"type":"x"},"seq":3})", false, 0, 1},
      {R"([{"type":"welcome"}])", false, 0, 1},
      {"kein json", false, 0, 1},
      {"", false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh counter for each row: a 1 afterwards means the text did not move it.
    std::atomic<int64_t> seq{1};
    HandledText h = handle_text(c.text, seq);
    EXPECT_EQ(h.welcome, c.welcome);
    EXPECT_EQ(h.changes.size(), c.changes);
    EXPECT_EQ(seq.load(), c.seq_after);
  }
}

// The id comes from item_id or file_id before folder_id, and the field that gives it also names
// the kind if item_type is no text. Unusable candidates are passed over: item_id 1.5, file_id
// "2e3" and folder_id "+8" give folder 8. The parent is parent_id, else a folder_id not already
// taken as the id, so folder_id 9 alone has no parent.
TEST(LiveMessages, EnvelopesDecodeIntoChanges) {
  using O = std::optional<int64_t>;
  using S = std::optional<std::string>;
  // Names are picked the same way: a name that is no text is passed over, new_name goes before
  // item_name, and item_name before file_name.
  struct Case {
    std::string envelope;
    WsFileChange expected;
  } cases[] = {
      {R"({"type":"quillbank-uploaded","data":{"file_id":"12","folder_id":3,"file_name":"a.txt"}})",
       {"quillbank-uploaded", "file", O(12), "a.txt", O(3)}},
      {R"({"type":"t","data":{"folder_id":9}})", {"t", "folder", O(9), S(), O()}},
      {R"({"type":"t","data":{"item_id":5,"folder_id":2}})", {"t", S(), O(5), S(), O(2)}},
      {R"({"type":"t"})", {"t", S(), O(), S(), O()}},
      {R"({"type":"t","data":[1,2]})", {"t", S(), O(), S(), O()}},
      {R"({"type":"t","data":{"item_id":5,"item_type":"folder","parent_id":" -7 ","folder_id":2}})",
       {"t", "folder", O(5), S(), O(-7)}},
      // Fractions, exponents, out of range and stray text hold no number.
      {R"({"type":"t","data":{"item_id":1.5,"file_id":"2e3","folder_id":"+8"}})", {"t", "folder", O(8), S(), O()}},
      {R"({"type":"t","data":{"item_id":"99999999999999999999","file_id":"4x","parent_id":"+-1"}})",
       {"t", S(), O(), S(), O()}},
      // White space around a number in text is Unicode white space (here
      // U+00A0, U+3000, U+2003, U+2028, U+0085), as everywhere in the core.
      {"{\"type\":\"t\",\"data\":{\"file_id\":\"\u00a012\u3000\",\"parent_id\":\"\u2003-4\u2028\u0085\"}}",
       {"t", "file", O(12), S(), O(-4)}},
      {R"({"type":"t","data":{"item_id":"\u000b5\f","parent_id":"1\u00a0 2"}})", {"t", S(), O(5), S(), O()}},
      {R"({"type":"t","data":{"item_type":7,"file_id":1}})", {"t", "file", O(1), S(), O()}},
      {R"({"type":"t","data":{"name":5,"new_name":"neu","item_name":"alt"}})", {"t", S(), O(), "neu", O()}},
      {R"({"type":"t","data":{"item_name":"i","file_name":"f"}})", {"t", S(), O(), "i", O()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    std::atomic<int64_t> seq{0};
    HandledText h = handle_text(R"({"events":[)" + c.envelope + "]}", seq);
    ASSERT_EQ(h.changes.size(), 1u);
    EXPECT_EQ(h.changes[0], c.expected);
  }
}

// The one usable entry stands fourth, behind a numeric type, a bare string and an object without
// type, so a bad entry must be skipped without ending the walk through the array.
TEST(LiveMessages, EnvelopesWithoutTextTypeAreSkipped) {
  std::atomic<int64_t> seq{0};
  HandledText h = handle_text(R"({"events":[{"type":1},"x",{"data":{}},{"type":"ok"},null]})", seq);
  ASSERT_EQ(h.changes.size(), 1u);
  EXPECT_EQ(h.changes[0].event_type, "ok");
}

TEST(LiveMessages, Utf8Validation) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("Grüße \xE2\x80\x9E\xF0\x9F\x98\x80"));
  // One broken rule each: a byte UTF-8 does not use, a lead byte without its continuation, an
  // overlong form, a surrogate, a value above U+10FFFF and a continuation byte without a lead.
  for (std::string bad : {"\xff", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace vq::net::ws
