// The binding runtime against a fake table of entry points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fake_core.h"

// Bytes asked of operator new on this thread while a test points this at
// its counter.
thread_local std::size_t* tAllocatedBytes = nullptr;

// Replaces the global operator new for the whole test program. Counting happens only while the
// thread's pointer is set, so other threads and ordinary test code are unaffected. A request for 0
// bytes becomes malloc(1), because malloc(0) may return null and that would be taken for a lack of
// memory.
void* operator new(std::size_t n) {
  if (tAllocatedBytes != nullptr) *tAllocatedBytes += n;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace varnelcore;
using Bytes8 = std::vector<std::uint8_t>;
using C = FfiInternalError::Case;

namespace {

Bytes8 operator+(Bytes8 a, const Bytes8& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Builds a counted string: a four-byte big-endian count, then the bytes. Only the lowest count
// byte is filled, so s must stay below 256 bytes. "abc" gives 0 0 0 3 a b c.
Bytes8 text(const std::string& s) {
  Bytes8 out{0, 0, 0, static_cast<std::uint8_t>(s.size())};
  return out + Bytes8(s.begin(), s.end());
}
// Fills the array from the back, so the lowest eight bits end up last: 5 becomes seven zero bytes
// and a 5, and -2 becomes seven 0xFF bytes and 0xFE.
Bytes8 i64(std::int64_t v) {
  Bytes8 out(8);
  for (int i = 7; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
  return out;
}
Bytes8 i32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// Writes a value through its converter and copies the bytes out, so they outlive the writer and
// can be compared with sequences built by hand from text, i32 and i64.
template <class T>
Bytes8 encode(const T& v) {
  FfiWriter w;
  FfiConverter<T>::write(v, w);
  return Bytes8(w.bytes.data(), w.bytes.data() + w.bytes.size());
}

// Reads one whole value; the failure case or nothing.
template <class T>
std::optional<C> readFails(const Bytes8& bytes) {
  // Only FfiInternalError is turned into a case. Any other exception leaves the helper and fails
  // the test that called it.
  try {
    FfiConverter<T>::lift(fake::buffer(bytes));
    return std::nullopt;
  } catch (const FfiInternalError& e) {
    return e.errorCase();
  }
}

// The buffer is handed over to lift, which has to release it whether reading succeeds or throws;
// the buffer count in TearDown depends on that.
template <class T>
T lift(const Bytes8& bytes) {
  return FfiConverter<T>::lift(fake::buffer(bytes));
}

class Runtime : public ::testing::Test {
 protected:
  // The first-call check runs before the buffer count is taken, so whatever it does to buffers
  // does not count against the test. Resetting fake::next keeps a reply scripted by one test from
  // reaching the next.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ensureCoreInitialized();
    fake::next = {};
    buffersBefore_ = fake::liveBuffers;
  }
  // Makes every test of this fixture a leak test as well, including those that expect a throw: an
  // error path that forgets its buffer fails here even if the test body passed.
  void TearDown() override {
    EXPECT_EQ(fake::liveBuffers, buffersBefore_) << "a buffer was leaked or released twice";
    EXPECT_EQ(fake::badFrees, 0);
  }
  int buffersBefore_ = 0;
};

// For tests whose child process makes the first core call itself.
class FirstCall : public ::testing::Test {
 protected:
  // Makes no core call, since the one-time check would then be over before the test starts. The
  // threadsafe style runs the test binary anew for the child, so core calls of earlier tests in
  // this process do not count there either.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(Runtime, ReaderPrimitivesStopAtTheEnd) {
  const Bytes8 three{0, 0, 1};
  FfiReader r3(three.data(), three.size());
  // A read that does not fit must throw without moving the offset: three bytes cannot hold an
  // int32, and the reader stays at 0.
  EXPECT_THROW(r3.readInt32(), FfiInternalError);
  EXPECT_EQ(r3.offset, 0);
  const Bytes8 four{0, 0, 0, 1};
  FfiReader r4(four.data(), four.size());
  EXPECT_EQ(r4.readInt32(), 1u);
  EXPECT_EQ(r4.offset, 4);
  // At the very end, asking for zero bytes is still valid, while asking for one more byte throws.
  EXPECT_TRUE(r4.readBytes(0).empty());
  EXPECT_THROW(r4.readInt8(), FfiInternalError);
}

TEST_F(Runtime, ValuesHaveTheirByteForm) {
  EXPECT_EQ(encode(1.0), (Bytes8{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode(0.5), (Bytes8{0x3F, 0xE0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode(std::int64_t{-2}), (Bytes8{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(encode(true), Bytes8{1});
  EXPECT_EQ(encode(std::string()), (Bytes8{0, 0, 0, 0}));
  EXPECT_EQ(encode(std::string("äöabc")), text("äöabc"));  // count 7: bytes, not letters
  EXPECT_EQ(encode(Breadcrumb{1, "abc"}), i64(1) + text("abc"));

  WsFileChange change;
  change.event_type = "abc";
  change.item_id = 5;
  // An unset optional is the single byte 0, a set one is 1 followed by its value. After the event
  // type come one unset field, item_id as 1 and eight bytes, and two more unset fields.
  EXPECT_EQ(encode(change), (text("abc") + Bytes8{0, 1} + i64(5) + Bytes8{0, 0}));

  FfiError network(FfiError::Kind::Network, "abc", "");
  // An error is its 32-bit case number followed by its payload: 13 for Network, the counted text,
  // and a count of 0 for the empty second text.
  EXPECT_EQ(encode(network), i32(13) + text("abc") + i32(0));
  vq::ffi::FfiError pending{FfiError::Kind::Freigabe, {}, {}, {FfiFreigabe::Kind::ApprovalPending, {}}};
  // The nested state is an enum of its own, so its case number 2 follows the outer 15.
  // ApprovalPending adds no payload bytes.
  EXPECT_EQ(encode(FfiError(pending)), i32(15) + i32(2));

  // No tags and an empty tag list are different values and must stay so through writing, reading,
  // comparing and hashing. Absent is one tag byte; empty is a tag byte plus a four-byte count of
  // 0, hence the difference of 4.
  FileItem noTags, emptyTags;
  emptyTags.tags.emplace();
  Bytes8 a = encode(noTags), b = encode(emptyTags);
  EXPECT_EQ(b.size(), a.size() + 4);
  EXPECT_EQ(lift<FileItem>(a), noTags);
  EXPECT_EQ(lift<FileItem>(b), emptyTags);
  EXPECT_NE(noTags, emptyTags);
  EXPECT_NE(hashValue(noTags), hashValue(emptyTags));

  FfiChanges withoutCount, zeroCount;
  // A count of 0 is not the same as no count: the set value adds its eight bytes behind the tag
  // byte.
  zeroCount.count = 0;
  EXPECT_EQ(encode(zeroCount).size(), encode(withoutCount).size() + 8);
}

TEST_F(Runtime, ReadingRefusesBadBytes) {
  const Bytes8 one = i64(1) + text("abc");
  EXPECT_EQ(lift<Breadcrumb>(one), (Breadcrumb{1, "abc"}));
  // A value must use up its whole buffer. One byte left over is an error even though the value
  // itself was readable.
  EXPECT_EQ(readFails<Breadcrumb>(one + Bytes8{0}), C::incompleteData);
  EXPECT_EQ(readFails<Breadcrumb>(i64(1) + Bytes8{0, 0, 0, 4, 'a'}), C::bufferOverflow);
  // The list claims two entries but holds one, so reading the second runs past the end.
  EXPECT_EQ(readFails<std::vector<Breadcrumb>>(i32(2) + one), C::bufferOverflow);
  EXPECT_EQ(readFails<std::optional<std::string>>(Bytes8{2}), C::unexpectedOptionalTag);
  EXPECT_EQ(lift<bool>(Bytes8{2}), true);  // any non-zero flag byte is true
  // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is not a valid continuation byte.
  EXPECT_EQ(readFails<std::string>(Bytes8{0, 0, 0, 2, 0xC3, 0x28}), C::invalidUtf8);
  EXPECT_EQ(readFails<std::string>(Bytes8{0xFF, 0xFF, 0xFF, 0xFF}), C::bufferOverflow);  // negative count
  // Case numbers start at 1 and end at 15, so the values just outside on both sides are refused,
  // as is 0xFFFFFFFF, which is -1 when read as signed.
  for (std::uint32_t index : {0u, 16u, 0xFFFFFFFFu}) {
    EXPECT_EQ(readFails<FfiError>(i32(index)), C::unexpectedEnumCase) << index;
  }
  EXPECT_EQ(readFails<FfiError>(i32(15) + i32(9)), C::unexpectedEnumCase);
  EXPECT_EQ(lift<FfiError>(i32(11)).kind, FfiError::Kind::RateLimited);

  Share share;
  Bytes8 bytes = encode(share);
  EXPECT_EQ(lift<Share>(bytes), share);
  // permission sits after id, item_type, item_id, shared_with, shared_with_name, shared_by, shared_by_name
  const std::size_t at = 8 + 4 + 8 + 1 + 1 + 8 + 1;
  // With empty strings and unset optionals the sum above is 31, so the permission occupies bytes
  // 31 to 34, and byte 34 is its lowest. Setting that to 4 gives a number that stands for no
  // permission.
  bytes[at + 3] = 4;
  EXPECT_EQ(readFails<Share>(bytes), C::unexpectedEnumCase);
  // One unreadable entry fails the whole list with the entry's own failure case.
  EXPECT_EQ(readFails<std::vector<Share>>(i32(1) + bytes), C::unexpectedEnumCase);

  // Comparison follows floating-point rules: NaN differs from itself even after a round trip, and
  // 0.0 equals -0.0. Because the two zeros are equal, their hashes must be equal too, although
  // their bit patterns differ.
  UserQuota nan{1, 2, std::nan("")}, plusZero{1, 2, 0.0}, minusZero{1, 2, -0.0};
  EXPECT_FALSE(lift<UserQuota>(encode(nan)) == nan);
  EXPECT_EQ(plusZero, minusZero);
  EXPECT_EQ(hashValue(plusZero), hashValue(minusZero));
}

TEST_F(Runtime, TopLevelText) {
  // Text that is a whole argument or result carries no count; the buffer's length serves as one. A
  // null data pointer with length 0 is an ordinary empty string.
  EXPECT_EQ(liftText(FfiBuffer{0, 0, nullptr}), "");
  EXPECT_EQ(liftText(fake::buffer(Bytes8{'h', 'i'})), "hi");
  FfiBuffer empty = lowerText("");
  EXPECT_EQ(empty.len, 0u);
  // The lowered buffer belongs to the caller. Here no call takes it over, so the test has to give
  // it back itself.
  fake::consume(empty);
}

TEST_F(Runtime, CallStatusOutcomes) {
  // Runs one status through checkCallStatus and folds the three outcomes into text. withError says
  // whether the operation declares an error type; noBuf leaves the error buffer as freshStatus
  // made it, for statuses that arrive without one.
  auto run = [](std::int8_t code, Bytes8 error, bool withError, bool noBuf = false) -> std::string {
    FfiCallStatus st = freshStatus();
    st.code = code;
    if (!noBuf) st.error_buf = fake::buffer(error);
    try {
      checkCallStatus(st, withError);
      return "ok";
    } catch (const FfiError& e) {
      return std::string("FfiError ") + e.what();
    } catch (const FfiInternalError& e) {
      return std::string(e.caseName()) + ": " + e.what();
    }
  };
  EXPECT_EQ(run(0, {}, true, true), "ok");
  // Status 1 carries an encoded error: case 8 is Conflict, followed by its detail.
  EXPECT_EQ(run(1, i32(8) + text("x"), true), "FfiError VarnelCore.FfiError.Conflict(detail: \"x\")");
  EXPECT_EQ(run(1, i32(8) + text("x") + Bytes8{0}, true),
            "incompleteData: The buffer still has data after lifting its containing value");
  // The buffer holds a readable error, but an operation that declares none cannot report it, so
  // the result is an internal error. The buffer must still be released.
  EXPECT_EQ(run(1, i32(2), false), "unexpectedCallError: CALL_ERROR but no errorClass specified");
  // Status 2 carries its message as bare text without a count. An absent or empty buffer gets the
  // fixed message instead.
  EXPECT_EQ(run(2, Bytes8{'b', 'o', 'o', 'm'}, true), "corePanic: boom");
  EXPECT_EQ(run(2, {}, true, true), "corePanic: The core failed without a message");
  EXPECT_EQ(run(2, {}, true), "corePanic: The core failed without a message");
  // Codes outside the known ones, negative ones included, end in an exception. Code 3 below is
  // different: it stops the process.
  for (std::int8_t code : {std::int8_t{4}, std::int8_t{-128}, std::int8_t{-1}}) {
    EXPECT_THAT(run(code, {}, true, true), ::testing::StartsWith("unexpectedCallStatusCode")) << int(code);
  }
  EXPECT_DEATH(run(3, {}, true, true), "Cancellation not supported yet");
}

// The child changes the expected version before its first core call. The process must abort before
// a checksum is asked for or the listener table is registered, which the two zero counters show.
TEST_F(FirstCall, ContractVersionMismatchStopsBeforeChecksums) {
  EXPECT_EXIT(
      {
        fake::contractVersion = vq::ffi::kContractVersion - 1;
        std::signal(SIGABRT, [](int) {
          // abort leads here, so the counters can still be printed for the parent to match. Exit
          // code 3 tells this path from the code 0 of a call that wrongly returned.
          std::fprintf(stderr, "checksums=%d registrations=%d\n", fake::checksumCalls.load(), fake::registrations.load());
          std::_Exit(3);
        });
        loginPollIntervalMs();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "contract version of the core library and of its bindings differ(.|\n)*checksums=0 registrations=0");
}

// The mismatch position counts from zero, so with position n the check passes n checksums and
// stops at the next one, having made n + 1 calls. Registration comes after the checks and must not
// have happened.
TEST_F(FirstCall, ChecksumMismatchStopsAtTheFirstDifference) {
  EXPECT_EXIT(
      {
        // The constructor's, after every function's and every method's.
        fake::checksumMismatchAt = static_cast<int>(vq::ffi::kFunctionCount + vq::ffi::kMethodCount);
        // The abort handler reports how far the check went.
        std::signal(SIGABRT, [](int) {
          std::fprintf(stderr, "checksums=%d registrations=%d\n", fake::checksumCalls.load(), fake::registrations.load());
          std::_Exit(3);
        });
        FfiClient client("https://a/");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "interface checksums of the core library and of its bindings differ(.|\n)*checksums=" +
          std::to_string(vq::ffi::kFunctionCount + vq::ffi::kMethodCount + 1) + " registrations=0");
}

// Whichever thread comes first does the check and the other one relies on it. The totals must be
// those of a single run: each checksum once, one registration.
TEST_F(FirstCall, FirstCallsOnTwoThreadsCheckOnce) {
  EXPECT_EXIT(
      {
        std::thread a([] { loginPollIntervalMs(); });
        std::thread b([] { loginPollIntervalMs(); });
        a.join();
        b.join();
        std::fprintf(stderr, "checksums=%d registrations=%d\n", fake::checksumCalls.load(), fake::registrations.load());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "checksums=" + std::to_string(vq::ffi::kChecksumCount) + " registrations=1");
}

TEST_F(Runtime, OperationCallSequenceAndOwnership) {
  FfiClient client("https://a/");
  const int clones = fake::clones;

  ListResponse page;
  page.total_files = 3;
  page.breadcrumb = {{0, "Start"}};
  fake::next.result = encode(page);
  EXPECT_EQ(client.listFolder(7, 50, 100, "name", "asc"), page);
  // Each operation clones the core pointer and gives that clone to the call, which uses it up. The
  // clone count rises by one while the reference count returns to the client's own 1.
  EXPECT_EQ(fake::clones, clones + 1);
  EXPECT_EQ(fake::references, 1);  // the call's own reference went with it
  // Top-level strings arrive as bare bytes, numbers in big-endian form.
  EXPECT_EQ(fake::lastArgs, (std::vector<Bytes8>{i64(7), i64(50), i64(100), Bytes8{'n', 'a', 'm', 'e'},
                                                 Bytes8{'a', 's', 'c'}}));

  // A declared error arrives unchanged.
  vq::ffi::FfiError required{FfiError::Kind::Freigabe, {}, {}, {FfiFreigabe::Kind::ApprovalRequired, {}}};
  required.state.approval = {"ab", 12, "12", "12345678", "1234 5678", "varnel-ostrova://x", 300, "APRab"};
  fake::next = {1, {}, encode(FfiError(required)), false};
  try {
    client.login("e@x", "pw", std::nullopt, std::string("id"));
    FAIL() << "no error";
  } catch (const FfiError& e) {
    EXPECT_EQ(e, FfiError(required));
    EXPECT_EQ(e.state.approval.code, "12345678");
  }
  // Optional text, unlike plain text, crosses in encoded form: 0 when unset, otherwise 1 and a
  // counted string.
  EXPECT_EQ(fake::lastArgs[2], Bytes8{0});
  EXPECT_EQ(fake::lastArgs[3], (Bytes8{1} + text("id")));

  // One byte too many in the result: the work is done, the result unreadable.
  fake::next = {0, encode(page) + Bytes8{0}, {}, false};
  try {
    client.listFolder(0, 1, 0, "", "");
    FAIL();
  } catch (const FfiInternalError& e) {
    EXPECT_EQ(e.errorCase(), C::incompleteData);
  }

  fake::next = {2, {}, Bytes8{'x'}, false};
  EXPECT_THROW(client.getQuota(), FfiInternalError);
  // The calls that failed must have given up their cloned references as well.
  EXPECT_EQ(fake::references, 1);
}

TEST_F(Runtime, ArgumentsAndScalarResults) {
  FfiClient client("https://a/");
  fake::next.result = encode(FfiChanges{});
  client.getChanges(std::nullopt, true);
  // An unset text is one byte, while an empty one is a 1 and a count of 0, so the core can tell
  // them apart.
  EXPECT_EQ(fake::lastArgs, (std::vector<Bytes8>{Bytes8{0}, Bytes8{1}}));
  client.getChanges(std::string(), false);
  EXPECT_EQ(fake::lastArgs, (std::vector<Bytes8>{Bytes8{1, 0, 0, 0, 0}, Bytes8{0}}));

  fake::next.result = Bytes8{2};
  EXPECT_TRUE(client.toggleFavorite("file", 1));
  fake::next.result = Bytes8{0};
  EXPECT_FALSE(client.toggleFavorite("file", 1));

  fake::next.result = encode(FfiUploadResult{});
  client.uploadFile(1, "a.txt", "text/plain", Bytes{}, std::nullopt, std::nullopt);
  // Empty content still has its four-byte count.
  EXPECT_EQ(fake::lastArgs[3], (Bytes8{0, 0, 0, 0}));

  fake::next.result = encode(FfiBatchResult{});
  client.batchTag({1, 2}, 9);
  EXPECT_EQ(fake::lastArgs[0], i32(2) + i64(1) + i64(2));

  // The result starts with a count of 2, which the view checks and leaves out: it shows just the
  // two content bytes.
  fake::next.result = i32(2) + Bytes8{0xAB, 0xCD};
  const ByteView got = client.downloadFile(1);
  EXPECT_EQ(Bytes8(got.data(), got.data() + got.size()), (Bytes8{0xAB, 0xCD}));

  fake::next = {};
  EXPECT_EQ(loginPollIntervalMs(), 2000u);
  FileItem file;
  file.checksum_sha256 = "abc";
  fake::next.result = Bytes8{1} + text("abc:0");
  EXPECT_EQ(fileEtag(file), "abc:0");
  EXPECT_EQ(fake::lastArgs[0], encode(file));
}

// A corrupt count over a megabyte costs memory in proportion to the bytes,
// not to the count, and fails like any other bad read.
TEST_F(Runtime, HugeClaimedCountAllocatesLittle) {
  // Both cases claim over two billion entries. In the first, tag byte 2 is refused at once. In the
  // second, tag 1 announces a file whose name length reads as 0x01010101, nearly 17 million bytes,
  // far more than the megabyte present.
  const struct {
    Bytes8 bytes;
    C failure;
  } cases[] = {
      {i32(0x7FFFFFFF) + Bytes8(std::size_t{1} << 20, 0x02), C::unexpectedOptionalTag},  // smallest entry: 3 bytes
      {i32(0x7FFFFFFF) + Bytes8(std::size_t{1} << 20, 0x01), C::bufferOverflow},         // a file whose name is cut
  };
  for (const auto& c : cases) {
    // The buffer is made before counting starts, so its own megabyte stays out of the total.
    FfiBuffer buffer = fake::buffer(c.bytes);
    std::size_t allocated = 0;
    tAllocatedBytes = &allocated;
    std::optional<C> failure;
    try {
      FfiConverterListOf<SharedEntry>::lift(buffer);
    } catch (const FfiInternalError& e) {
      failure = e.errorCase();
    }
    // Counting must stop before the expectations, which may allocate themselves, and before the
    // local counter goes out of scope.
    tAllocatedBytes = nullptr;
    EXPECT_EQ(failure, c.failure);
    EXPECT_LT(allocated, std::size_t{32} << 20) << "bytes asked for a list over 1 MiB";
  }
}

// Byte data crosses with one copy; large results give their pages back while
// being copied, and arguments are written straight into a core buffer.
TEST_F(Runtime, LargeAndMalformedByteData) {
  FfiClient client("https://a/");
  const std::size_t n = (std::size_t{40} << 20) + 12345;  // above the size that is copied in steps
  Bytes8 big(n);
  // The first term alone would repeat every 256 bytes. The second shifts the pattern every 512, so
  // a block copied to the wrong step shows: byte 0 is 0, byte 512 is 1.
  for (std::size_t i = 0; i < n; ++i) big[i] = static_cast<std::uint8_t>((i * 131 + (i >> 9)) & 255);

  fake::next.result = i32(static_cast<std::uint32_t>(n)) + big;
  EXPECT_TRUE(client.downloadFileRange(1, 0, static_cast<std::int64_t>(n)).data == big);

  fake::next.result = encode(FfiUploadResult{});
  const int allocsBefore = fake::allocCalls;
  client.uploadFile(1, "a.bin", "application/octet-stream", Bytes{big}, std::nullopt, std::nullopt);
  // One allocation holds both the count and the content.
  EXPECT_EQ(fake::allocCalls, allocsBefore + 1);
  // Must stop the test on failure, since the next lines step four bytes into this argument.
  ASSERT_EQ(fake::lastArgs[3].size(), n + 4);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), fake::lastArgs[3].begin() + 4));
  EXPECT_EQ(Bytes8(fake::lastArgs[3].begin(), fake::lastArgs[3].begin() + 4), i32(static_cast<std::uint32_t>(n)));
  fake::lastArgs.clear();

  const struct {
    Bytes8 result;
    C failure;
  } bad[] = {
      {Bytes8{0, 0}, C::bufferOverflow},                     // no whole count
      {i32(3) + Bytes8{1, 2}, C::bufferOverflow},            // fewer bytes than counted
      {i32(0x80000000u) + Bytes8{1}, C::bufferOverflow},     // negative count
      {i32(1) + Bytes8{1, 2}, C::incompleteData},            // bytes left over
  };
  for (const auto& c : bad) {
    fake::next.result = c.result;
    try {
      client.downloadFileRange(1, 0, 4);
      ADD_FAILURE() << "no failure";
    } catch (const FfiInternalError& e) {
      EXPECT_EQ(e.errorCase(), c.failure);
    }
  }
}

// A view holds the core's result buffer itself until it is reset or
// destroyed; moves hand the ownership on, malformed results are released.
TEST_F(Runtime, ByteViewsOwnTheResultBufferUntilReleased) {
  FfiClient client("https://a/");
  const int before = fake::liveBuffers;
  fake::next.result = i32(3) + Bytes8{7, 8, 9};
  ByteView view = client.downloadFileRangeView(1, 0, 3);
  EXPECT_EQ(fake::lastArgs, (std::vector<Bytes8>{i64(1), i64(0), i64(3)}));
  EXPECT_EQ(fake::liveBuffers, before + 1);
  // The view starts behind the four-byte count, though it holds the entire buffer.
  EXPECT_EQ(Bytes8(view.data(), view.data() + view.size()), (Bytes8{7, 8, 9}));

  ByteView moved = std::move(view);
  // The source must end up empty with a null pointer, otherwise both views would release the same
  // buffer.
  EXPECT_TRUE(view.empty());
  EXPECT_EQ(view.data(), nullptr);
  EXPECT_EQ(moved.size(), 3u);
  fake::next.result = i32(1) + Bytes8{5};
  ByteView other = client.downloadFile(2);
  EXPECT_EQ(fake::liveBuffers, before + 2);
  other = std::move(moved);  // releases the one it held
  EXPECT_EQ(fake::liveBuffers, before + 1);
  EXPECT_EQ(other.bytes()[2], 9);
  other.reset();
  EXPECT_EQ(fake::liveBuffers, before);
  EXPECT_TRUE(other.empty());

  fake::next.result = i32(0);
  EXPECT_TRUE(client.downloadFile(3).empty());
  for (const Bytes8& bad : {Bytes8{0, 0}, i32(3) + Bytes8{1, 2}, i32(1) + Bytes8{1, 2}}) {
    fake::next.result = bad;
    EXPECT_THROW(client.downloadFileRangeView(1, 0, 4), FfiInternalError);
  }
  EXPECT_EQ(fake::liveBuffers, before);

  // A client that only implements the generated operations hands out views
  // of a copy.
  struct Copying : FfiClient {
    // Built without a core pointer, so its answers can only come from the overrides below.
    Copying() : FfiClient(NoPointer{}) {}
    // Returns the offset as its first byte, which shows in the view that this override was called
    // with 42.
    Bytes downloadFileRange(std::int64_t, std::int64_t offset, std::int64_t) override {
      return Bytes{{static_cast<std::uint8_t>(offset), 1}};
    }
    ByteView downloadFileRangeView(std::int64_t id, std::int64_t offset, std::int64_t length) override {
      // Names the base class to get past FfiClient's own version, which would call the core. The
      // protocol's version goes through the virtual downloadFileRange and wraps the bytes it
      // returns.
      return FfiClientProtocol::downloadFileRangeView(id, offset, length);
    }
  } copying;
  ByteView copied = copying.downloadFileRangeView(1, 42, 2);
  EXPECT_EQ(Bytes8(copied.data(), copied.data() + copied.size()), (Bytes8{42, 1}));
  // Checked while the view is still alive: it holds no core buffer.
  EXPECT_EQ(fake::liveBuffers, before);
}

// Content written in place into a core buffer reaches the call as it is,
// without another buffer; one that is never sent is released.
TEST_F(Runtime, InPlaceUploadBytesGoToTheCoreWithoutACopy) {
  FfiClient client("https://a/");
  const int before = fake::liveBuffers;
  {
    CoreBytes unsent(3);
    EXPECT_EQ(fake::liveBuffers, before + 1);
  }
  EXPECT_EQ(fake::liveBuffers, before);

  CoreBytes bytes(5);
  ASSERT_EQ(bytes.size(), 5u);
  for (std::uint8_t i = 0; i < 5; ++i) bytes.data()[i] = static_cast<std::uint8_t>(10 + i);
  // Shortens the content without a new buffer. The count sent later must be 4, not the 5 the
  // buffer was made for.
  bytes.truncate(4);  // the file shrank while it was read
  CoreBytes moved = std::move(bytes);
  EXPECT_EQ(bytes.data(), nullptr);
  fake::next.result = encode(FfiUploadResult{});
  // Taken after the content buffer was made, so the comparison covers the upload alone.
  const int allocsBefore = fake::allocCalls;
  client.uploadFileInPlace(1, "a.bin", "application/octet-stream", std::move(moved), std::nullopt, std::nullopt);
  EXPECT_EQ(fake::allocCalls, allocsBefore);
  EXPECT_EQ(fake::lastArgs[3], (i32(4) + Bytes8{10, 11, 12, 13}));
  // The call took the buffer over, so neither the moved-from object nor the parameter may release
  // it again.
  EXPECT_EQ(fake::liveBuffers, before);
}

// A content buffer that the core cannot make fails the call and nothing else:
// no other argument buffer is made, the operation is not called.
TEST_F(Runtime, ByteDataTheCoreCannotAllocateFailsOnlyTheCall) {
  FfiClient client("https://a/");
  // Emptied first, so that an empty list afterwards proves the operation was not reached.
  fake::lastArgs.clear();
  fake::allocFails = true;
  try {
    client.uploadFile(1, "a.bin", "application/octet-stream", Bytes{{1, 2, 3}}, 7, std::string("abc:1"));
    ADD_FAILURE() << "no failure";
  } catch (const FfiInternalError& e) {
    // A failed allocation comes back as a core failure with its message, not as std::bad_alloc.
    EXPECT_EQ(e.errorCase(), C::corePanic);
    EXPECT_EQ(e.errorDescription(), "out of memory");
  }
  // The switch is not part of fake::next, so SetUp does not reset it.
  fake::allocFails = false;
  EXPECT_TRUE(fake::lastArgs.empty());
}

TEST_F(Runtime, FailuresWithoutErrorChannelStopTheProcess) {
  FfiClient client("https://a/");
  fake::next = {2, {}, Bytes8{'x'}, false};
  // These operations have no way to report an error, so a status of 2 ends the process. Each death
  // test runs in its own child, so both see the same scripted reply.
  EXPECT_DEATH(client.stopLive(), "fatal");
  EXPECT_DEATH(loginAttemptNew(), "fatal");
}

TEST_F(Runtime, ClientHandleConverter) {
  FfiClient client("https://a/");
  FfiWriter w;
  FfiConverterTypeFfiClient::write(client, w);
  EXPECT_EQ(Bytes8(w.bytes.data(), w.bytes.data() + w.bytes.size()), i64(0x1000));
  EXPECT_EQ(fake::references, 2);  // the written handle carries its own reference
  const Bytes8 bytes(w.bytes.data(), w.bytes.data() + w.bytes.size());
  FfiReader r(bytes.data(), bytes.size());
  // Reading must not clone: the written handle already owns a reference, and another one would
  // never be given back. Dropping the copy therefore brings the count from 2 to 1.
  auto copy = FfiConverterTypeFfiClient::read(r);  // takes that reference over
  EXPECT_EQ(copy->pointer(), client.pointer());
  copy.reset();
  EXPECT_EQ(fake::references, 1);
  // A zero handle is refused while reading instead of becoming a client without a core object.
  const Bytes8 zero(8, 0);
  FfiReader z(zero.data(), zero.size());
  try {
    FfiConverterTypeFfiClient::read(z);
    FAIL();
  } catch (const FfiInternalError& e) {
    EXPECT_EQ(e.errorCase(), C::unexpectedNullPointer);
  }
}

namespace {
// A subclass that answers one operation itself and inherits the rest.
struct Overriding : FfiClient {
  using FfiClient::FfiClient;
  UserQuota getQuota() override { return UserQuota{1, 2, 50.0}; }
};
}  // namespace

TEST_F(Runtime, SubclassesReplaceOperationsThroughTheProtocol) {
  Overriding sub("https://a/");
  FfiClientProtocol& protocol = sub;
  const int clones = fake::clones;
  EXPECT_EQ(protocol.getQuota(), (UserQuota{1, 2, 50.0}));
  // The override answered through the base reference without touching the core; the inherited
  // getMe below makes the usual one clone.
  EXPECT_EQ(fake::clones, clones);
  fake::next.result = encode(User{5, "a@b", "A", std::nullopt});
  EXPECT_EQ(protocol.getMe().id, 5);
  EXPECT_EQ(fake::clones, clones + 1);
}

TEST_F(Runtime, ObjectWithoutPointer) {
  // Creating and destroying such an object must not reach the core, while calling an operation on
  // it stops the process.
  const int clones = fake::clones;
  { FfiClient none{FfiClient::NoPointer{}}; }
  EXPECT_EQ(fake::clones, clones);
  FfiClient none{FfiClient::NoPointer{}};
  EXPECT_DEATH(none.getMe(), "without a core object");
}

// The missing pointer is noticed before the one-time check starts, so no checksum has been asked
// for when the process aborts.
TEST_F(FirstCall, ObjectWithoutPointerStopsBeforeTheCheck) {
  EXPECT_EXIT(
      {
        FfiClient none{FfiClient::NoPointer{}};
        std::signal(SIGABRT, [](int) {
          std::fprintf(stderr, "checksums=%d\n", fake::checksumCalls.load());
          std::_Exit(3);
        });
        none.clonePointer();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "without a core object(.|\n)*checksums=0");
}

namespace {
struct Recorder : WsListener {
  std::vector<std::string> events;
  void onConnected() override { events.push_back("connected"); }
  void onDisconnected() override { events.push_back("disconnected"); }
  void onChange(const WsFileChange& c) override { events.push_back("change " + c.event_type); }
  void onError(const std::string& grund) override { events.push_back("error " + grund); }
};

// Lifting the text also releases the error buffer, so a failed status may be read once only.
std::string callStatusText(FfiCallStatus& st) {
  if (st.code == 0) return "ok";
  return std::to_string(st.code) + " " + liftText(st.error_buf);
}
}  // namespace

TEST_F(Runtime, ListenerHandlesAndCallbacks) {
  FfiHandleMap<Recorder> map;
  auto r = std::make_shared<Recorder>();
  // Handles count up from 1, and the same object inserted twice gets two. A removed handle becomes
  // invalid while the other stays usable.
  EXPECT_EQ(map.insert(r), 1u);
  EXPECT_EQ(map.insert(r), 2u);
  EXPECT_EQ(map.remove(1), r);
  EXPECT_THROW(map.get(1), FfiInternalError);
  EXPECT_THROW(map.get(99), FfiInternalError);

  FfiClient client("https://a/");
  auto listener = std::make_shared<Recorder>();
  fake::next.result = Bytes8{1};
  fake::lastListenerHandles.clear();
  EXPECT_TRUE(client.startLive(listener, 5));
  EXPECT_TRUE(client.startLive(listener, 5));
  ASSERT_EQ(fake::lastListenerHandles.size(), 2u);
  const auto h1 = fake::lastListenerHandles[0], h2 = fake::lastListenerHandles[1];
  // Each start registers the listener under its own handle, so one can be released without cutting
  // off the other.
  EXPECT_NE(h1, h2);

  const int clones = fake::clones;
  EXPECT_THROW(client.startLive(nullptr, 0), std::invalid_argument);
  EXPECT_EQ(fake::clones, clones);  // refused before the core was called

  const FfiWsListenerVTable& table = *fake::registeredTable;
  std::uint8_t ret = 0;
  FfiCallStatus st = freshStatus();
  table.on_connected(h1, &ret, &st);
  EXPECT_EQ(callStatusText(st), "ok");
  WsFileChange change;
  change.event_type = "file_created";
  st = freshStatus();
  table.on_change(h1, fake::buffer(encode(change)), &ret, &st);
  EXPECT_EQ(callStatusText(st), "ok");
  st = freshStatus();
  // An exception must not cross into the core, so the callback turns it into status 2 with the
  // case name as text. The event list below shows that the listener was not called for this
  // change.
  table.on_change(h1, fake::buffer(encode(change) + Bytes8{0}), &ret, &st);
  EXPECT_EQ(callStatusText(st), "2 incompleteData");
  st = freshStatus();
  table.on_error(h1, fake::buffer({}), &ret, &st);
  table.on_disconnected(h1, &ret, &st);
  EXPECT_EQ(listener->events,
            (std::vector<std::string>{"connected", "change file_created", "error ", "disconnected"}));

  st = freshStatus();
  table.on_connected(9999, &ret, &st);
  EXPECT_EQ(callStatusText(st), "2 unexpectedStaleHandle");
  st = freshStatus();
  // The change buffer belongs to the callback even when the handle is unknown, so it must be
  // released on this path too.
  table.on_change(9999, fake::buffer(encode(change)), &ret, &st);
  EXPECT_EQ(callStatusText(st), "2 unexpectedStaleHandle");

  table.release(h1);
  table.release(h2);
  // Both handles held a share of the listener. After their release only the test's own pointer is
  // left.
  EXPECT_EQ(listener.use_count(), 1);
  ::testing::internal::CaptureStdout();
  // Releasing a handle twice is reported on standard output and otherwise has no effect.
  table.release(h2);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("no entry for handle"));
}

TEST_F(Runtime, ErrorDebugTextLeavesOutDiagnosis) {
  EXPECT_STREQ(FfiError(FfiError::Kind::Unauthorized).what(), "VarnelCore.FfiError.Unauthorized");
  FfiError net(FfiError::Kind::Network, "Zeitüberschreitung", "GET https://h/api?token=secret timeout");
  // The text names the case and its detail and leaves out the third constructor argument, although
  // that argument still counts when errors are compared.
  EXPECT_STREQ(net.what(), "VarnelCore.FfiError.Network(detail: \"Zeitüberschreitung\")");
  EXPECT_EQ(std::string(net.what()).find("secret"), std::string::npos);
  // Quotes, backslashes and line breaks in the detail are escaped, so the text stays on one line.
  EXPECT_STREQ(FfiError(FfiError::Kind::Conflict, "a\"b\\\n").what(),
               "VarnelCore.FfiError.Conflict(detail: \"a\\\"b\\\\\\n\")");
  // Equality and hashing by case and payload.
  EXPECT_NE(net, FfiError(FfiError::Kind::Network, "Zeitüberschreitung", "other"));
  // Equal text under different cases is still a different error, and the hash has to include the
  // case.
  EXPECT_NE(FfiError(FfiError::Kind::Conflict, "x"), FfiError(FfiError::Kind::Server, "x"));
  EXPECT_NE(hashValue(FfiError(FfiError::Kind::Conflict, "x")), hashValue(FfiError(FfiError::Kind::Server, "x")));
}
