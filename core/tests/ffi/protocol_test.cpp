// The call protocol as a caller sees it: buffer functions, call statuses,
// argument failures, reference counting, checksums and the contract version.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/byte_block.h"
#include "ffi/call.h"
#include "fixture/test_server.h"
#include "harness.h"
#include "varnel_quillbank_core/describe.h"

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;

// Checks the rules of the call interface that hold whatever an operation does. Each call reports
// through a status: 0 for success, 1 for a declared error carried as an encoded FfiError, 2 for a
// failure such as an unusable argument, carried as a message. Buffers pass ownership between
// caller and library, and a method uses up one reference of the handle it is given even when it
// fails, which the tests observe by counting live client objects. The last tests tie the exported
// checksums and the contract version to the table the library is described by.
TEST(Protocol, ContractVersionAndPollInterval) {
  EXPECT_EQ(ffi_varnel_quillbank_core_contract_version(), kContractVersion);
  Status st;
  EXPECT_EQ(varnel_quillbank_core_fn_func_login_poll_interval_ms(&st), 2000u);
  EXPECT_EQ(st.code(), 0);
  // Success leaves the error buffer untouched, so a caller has nothing to free.
  EXPECT_EQ(st.st.error_buf.data, nullptr);
}

// Each block stands alone and covers one case: empty, small, large and impossible sizes, copying
// foreign bytes, refusing inconsistent buffers, and growing.
TEST(Protocol, BufferFunctions) {
  {
    Status st;
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_alloc(0, &st);
    EXPECT_EQ(st.code(), 0);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.len, 0u);
    Status st2;
    // An empty buffer may be handed back like any other and gives status 0.
    ffi_varnel_quillbank_core_buffer_free(b, &st2);
    EXPECT_EQ(st2.code(), 0);
  }
  {
    Status st;
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_alloc(16, &st);
    ASSERT_EQ(st.code(), 0);
    // The length is the full 16 from the start, not 0 with room for 16, so the caller may write
    // straight into the zeroed bytes.
    EXPECT_EQ(b.len, 16u);
    EXPECT_EQ(std::count(b.data, b.data + 16, 0), 16);
    free_buffer(b);
  }
  {
    // Large enough to be mapped ahead in one go: still all zero, sized as asked.
    const std::uint64_t n = vq::kPrefaultFrom + 4099;
    Status st;
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_alloc(n, &st);
    ASSERT_EQ(st.code(), 0);
    // Capacity and length must both be n itself: a size rounded up for mapping must not show
    // through to the caller.
    EXPECT_EQ(b.capacity, n);
    EXPECT_EQ(b.len, n);
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(b.data, b.data + n, 0)), n);
    free_buffer(b);
  }
  {
    Status st;
    // 2^63 is one more than a signed 64-bit integer can hold. The request must end in a status and
    // a null buffer, not in a crash.
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_alloc(std::uint64_t{1} << 63, &st);
    EXPECT_EQ(st.code(), 2);
    EXPECT_EQ(b.data, nullptr);
  }
  {
    Status st;
    // A null pointer is acceptable as long as the length is 0.
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_from_bytes(FfiForeignBytes{0, nullptr}, &st);
    EXPECT_EQ(st.code(), 0);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.len, 0u);
    free_buffer(b);
  }
  {
    Status st;
    const std::uint8_t x = 1;
    // Refused for the length alone, as the pointer is valid here; the next call is the reverse, a
    // plausible length with no memory behind it.
    FfiBuffer b = ffi_varnel_quillbank_core_buffer_from_bytes(FfiForeignBytes{-1, &x}, &st);
    EXPECT_EQ(st.code(), 2);
    EXPECT_EQ(b.data, nullptr);
    Status st2;
    ffi_varnel_quillbank_core_buffer_from_bytes(FfiForeignBytes{3, nullptr}, &st2);
    EXPECT_EQ(st2.code(), 2);
  }
  {
    // Length beyond capacity: refused, nothing released.
    std::uint8_t local[4] = {};
    Status st;
    // The fields are capacity, length and data, so this claims 4 bytes in a capacity of 2. The
    // memory is on the stack: if the check came after the release, the free itself would be
    // invalid.
    ffi_varnel_quillbank_core_buffer_free(FfiBuffer{2, 4, local}, &st);
    EXPECT_EQ(st.code(), 2);
    Status st2;
    ffi_varnel_quillbank_core_buffer_free(FfiBuffer{0, 1, nullptr}, &st2);
    EXPECT_EQ(st2.code(), 2);
  }
  {
    FfiBuffer b = text_arg("hallo");
    Status st;
    // The room is counted from the length, not from the start: 5 bytes of "hallo" plus 100 gives
    // at least 105. The call takes b over, so from here on r is the buffer to use and to free.
    FfiBuffer r = ffi_varnel_quillbank_core_buffer_reserve(b, 100, &st);
    ASSERT_EQ(st.code(), 0);
    EXPECT_GE(r.capacity, 105u);
    EXPECT_EQ(take_text(r), "hallo");
  }
}

// Arguments are checked before the method runs, so the address given to these clients is never
// contacted. The messages name the argument, which makes them part of what callers see.
TEST(Protocol, ArgumentFailuresEndWithStatusTwoAndTheirMessage) {
  {
    // A bool byte of 2; the handle's reference is consumed all the same.
    auto before = client_objects_alive();
    // Allocated by hand so that the moment of the last release can be chosen, before the count is
    // compared.
    auto* c = new Client("http://127.0.0.1:9");
    Status st;
    FfiBuffer r = varnel_quillbank_core_fn_method_fficlient_get_changes(c->h(), value_arg(std::optional<std::string>()),
                                                                        2, &st);
    EXPECT_EQ(st.code(), 2);
    EXPECT_EQ(st.message(), "Failed to convert arg 'count_only': unexpected byte for Boolean");
    EXPECT_EQ(r.data, nullptr);
    delete c;  // drops the last reference: destroyed only if the call dropped its own
    EXPECT_EQ(client_objects_alive(), before);
  }
  {
    Client c("http://127.0.0.1:9");
    auto w = codec::encode(std::optional<std::string>("x"));
    std::vector<std::uint8_t> bytes(w.data(), w.data() + w.size());
    // The optional itself is complete and readable; one byte too many after it must still fail the
    // argument, with the number of leftover bytes in the message.
    bytes.push_back(0);
    Status st;
    varnel_quillbank_core_fn_method_fficlient_set_token(c.h(), bytes_arg(bytes.data(), bytes.size()), &st);
    EXPECT_EQ(st.code(), 2);
    EXPECT_EQ(st.message(), "Failed to convert arg 'token': junk data left in buffer after lifting (count: 1)");
  }
  {
    Client c("http://127.0.0.1:9");
    Status st;
    // A plain 32-bit 4 in the place of the enum: it has the right size but names no permission.
    varnel_quillbank_core_fn_method_fficlient_share_item(c.h(), text_arg("file"), 1, 2, value_arg(std::int32_t{4}),
                                                        &st);
    EXPECT_EQ(st.code(), 2);
    EXPECT_EQ(st.message(), "Failed to convert arg 'permission': Invalid SharePermission enum value: 4");
  }
  {
    Status st;
    FfiBuffer r = varnel_quillbank_core_fn_func_file_etag(text_arg("kein FileItem"), &st);
    EXPECT_EQ(st.code(), 2);
    // Only the beginning is compared, because the rest depends on where decoding the text as a
    // record breaks off.
    EXPECT_EQ(st.message().rfind("Failed to convert arg 'file': ", 0), 0u);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.len, 0u);
  }
  {
    Status st;
    // A null handle ends in a status too, instead of being dereferenced.
    varnel_quillbank_core_fn_method_fficlient_token_expires_in(nullptr, &st);
    EXPECT_EQ(st.code(), 2);
  }
}

TEST(Protocol, FileEtag) {
  models::FileItem f;
  f.checksum_sha256 = "abc";
  f.current_version = 3;
  struct Case {
    std::optional<std::string> checksum;
    std::int64_t version;
    std::optional<std::string> want;
  };
  // The tag is checksum, colon, version. A version of -1 is written out as it is, while an empty
  // checksum counts like a missing one: both give no tag, since ":3" would identify no content.
  const Case cases[] = {{"abc", 3, "abc:3"}, {"abc", -1, "abc:-1"}, {"", 3, std::nullopt}, {std::nullopt, 3, std::nullopt}};
  for (const auto& c : cases) {
    f.checksum_sha256 = c.checksum;
    f.current_version = c.version;
    Status st;
    FfiBuffer r = varnel_quillbank_core_fn_func_file_etag(value_arg(f), &st);
    ASSERT_EQ(st.code(), 0);
    EXPECT_EQ(take_value<std::optional<std::string>>(r), c.want);
  }
}

// Live objects are counted against the number before the test, so the result does not depend on
// clients alive elsewhere. The references go 1, 2 after the clone, 1 after the free, 2 and back to
// 1 around the method call, then 0.
TEST(Protocol, ReferenceCounting) {
  auto before = client_objects_alive();
  Status st;
  FfiClientHandle h = varnel_quillbank_core_fn_constructor_fficlient_new(text_arg("https://example.invalid"), &st);
  ASSERT_EQ(st.code(), 0);
  EXPECT_EQ(client_objects_alive(), before + 1);
  // Cloning returns the same handle with one more reference, not a second object, so each clone
  // needs its own free or method call.
  EXPECT_EQ(varnel_quillbank_core_fn_clone_fficlient(h, &st), h);
  varnel_quillbank_core_fn_free_fficlient(h, &st);
  EXPECT_EQ(client_objects_alive(), before + 1);
  // A method consumes the reference it is given.
  EXPECT_EQ(varnel_quillbank_core_fn_method_fficlient_token_expires_in(varnel_quillbank_core_fn_clone_fficlient(h, &st), &st),
            -1);
  EXPECT_EQ(client_objects_alive(), before + 1);
  varnel_quillbank_core_fn_free_fficlient(h, &st);
  EXPECT_EQ(st.code(), 0);
  EXPECT_EQ(client_objects_alive(), before);

  Status bad;
  varnel_quillbank_core_fn_free_fficlient(nullptr, &bad);
  EXPECT_EQ(bad.code(), 2);
}

TEST(Protocol, OneDebugRecordPerCallAndOneErrorRecordPerFailure) {
  std::vector<std::pair<vq::log::Level, std::string>> records;
  std::mutex mutex;
  // The sink refers to the local vector and mutex, so it has to be taken out again before the test
  // returns. That is why the reset below stands before the first fatal check.
  vq::log::set_sink([&](vq::log::Level level, std::string_view target, std::string_view message) {
    if (target != "varnel_quillbank_core::ffi") return;
    std::lock_guard lock(mutex);
    records.emplace_back(level, std::string(message));
  });
  Status ok;
  varnel_quillbank_core_fn_func_login_poll_interval_ms(&ok);
  Status bad;
  varnel_quillbank_core_fn_method_fficlient_token_expires_in(nullptr, &bad);
  vq::log::set_sink({});
  // Two calls give three records: a debug record each, and an error record after the debug record
  // of the failing one. Names are logged without the symbol prefix, and the error text equals the
  // message the caller gets.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], std::make_pair(vq::log::Level::Debug, std::string("login_poll_interval_ms")));
  EXPECT_EQ(records[1], std::make_pair(vq::log::Level::Debug, std::string("token_expires_in")));
  EXPECT_EQ(records[2].first, vq::log::Level::Error);
  EXPECT_EQ(records[2].second, bad.message());
}

// Makes 8 * 2000 * 2 = 32,000 calls on one object, each using up a reference. One lost decrement
// would keep the object alive at the end, and one too many would destroy it while threads still
// use it.
TEST(Protocol, ReferencesFromManyThreads) {
  auto before = client_objects_alive();
  {
    Client c("http://127.0.0.1:9");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&c] {
        for (int i = 0; i < 2000; ++i) {
          FfiCallStatus st{};
          varnel_quillbank_core_fn_method_fficlient_set_token(c.h(), text_arg(std::string("\x01") + "t"), &st);
          // (an unreadable optional: status 2, the reference still dropped)
          FfiCallStatus st2{};
          varnel_quillbank_core_fn_method_fficlient_token_expires_in(c.h(), &st2);
          // The plain status struct does not clean up after itself, so the message of the failed
          // call is freed by hand.
          if (st.error_buf.data) free_buffer(st.error_buf);
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(client_objects_alive(), before + 1);
  }
  EXPECT_EQ(client_objects_alive(), before);
}

TEST(Protocol, DeclaredErrorIsStatusOneWithOneEncodedError) {
  auto server = vq::testing::TestServer::start();
  Client c(server->base_url());
  Status st;
  FfiBuffer r = varnel_quillbank_core_fn_method_fficlient_get_me(c.h(), &st);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(st.error().kind, FfiError::Kind::Unauthorized);

  // With a token the same call succeeds; a wrong id maps to NotFound.
  c.set_token(server->token_for(vq::testing::accounts::anna));
  Status ok;
  auto me = take_value<models::User>(varnel_quillbank_core_fn_method_fficlient_get_me(c.h(), &ok));
  EXPECT_EQ(me.email, vq::testing::accounts::anna.email);
  Status missing;
  varnel_quillbank_core_fn_method_fficlient_get_item_info(c.h(), text_arg("file"), 999999, &missing);
  EXPECT_EQ(missing.error().kind, FfiError::Kind::NotFound);

  // A new object knows no expiry and refreshes nothing: one byte 00, no request.
  Client fresh(server->base_url());
  // The requests made earlier in this test must go first, or the check for an empty log would
  // fail.
  server->clear_requests();
  Status st2;
  EXPECT_EQ(take_bytes(varnel_quillbank_core_fn_method_fficlient_refresh_token_if_needed(fresh.h(), &st2)),
            std::vector<std::uint8_t>{0});
  EXPECT_TRUE(server->requests().empty());
}

TEST(Protocol, EveryChecksumIsExportedByTheLibrary) {
  // Loading the built library and looking symbols up by name tests what it really exports, which
  // calling the linked functions would not show.
  void* lib = dlopen(VQ_FFI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& entry : kChecksums) {
    auto* fn = reinterpret_cast<std::uint16_t (*)()>(dlsym(lib, entry.symbol));
    ASSERT_NE(fn, nullptr) << entry.symbol;
    // Three values have to agree: what the library returns, what the table lists, and what the
    // description gives when computed afresh.
    EXPECT_EQ(fn(), entry.value) << entry.symbol;
    EXPECT_EQ(fn(), checksum(entry.description)) << entry.symbol;
  }
  auto* version = reinterpret_cast<std::uint32_t (*)()>(dlsym(lib, "ffi_varnel_quillbank_core_contract_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), kContractVersion);
  dlclose(lib);
}

TEST(Protocol, ChecksumsFollowEveryChangeOfADescription) {
  for (const auto& entry : kChecksums) {
    std::string d = entry.description;
    // Another argument name, another type, another documentation text.
    for (std::string changed : {d + ".", "x" + d, d.substr(0, d.size() - 1)})
      EXPECT_NE(checksum(changed), entry.value) << entry.symbol;
  }
  // Descriptions differ between entry points.
  std::set<std::string> seen;
  for (const auto& entry : kChecksums) EXPECT_TRUE(seen.insert(entry.description).second) << entry.symbol;
}

}  // namespace
}  // namespace vq::ffi
