/*
 * Pins down the basic values and helpers the layer builds on: identifiers, content types, pages,
 * errors, progress, the task pool and the temporary directory. Most tests are plain calls with
 * fixed expectations. The progress and task tests use several threads, and only the directory test
 * needs the private environment of TempEnv.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/error.h"
#include "platform/fileprovider/progress.h"
#include "platform/fileprovider/tasks.h"
#include "platform/fileprovider/types.h"
#include "temp_env.h"

namespace fp {
namespace {

TEST(DomainIdentifier, IsShaPrefixOfTrimmedAddress) {
  EXPECT_EQ(domainIdentifier("https://cloud.example.org"), "vrn-dde6068c160e46f4");
  struct Case {
    std::string input;
    bool same;
  };
  // Each input is trimmed and then hashed. Spaces and tabs at the ends, including Unicode ones
  // such as U+00A0 and U+3000, must not change the identifier, while a trailing slash, another
  // scheme or a capital letter gives a different one.
  const Case cases[] = {
      {"  https://cloud.example.org", true},
      {"\thttps://cloud.example.org \t", true},
      {"\u00a0https://cloud.example.org\u3000", true},
      {"https://cloud.example.org\n", false},  // line breaks stay
      {"https://cloud.example.org/", false},
      {"http://cloud.example.org", false},
      {"https://Cloud.example.org", false},
  };
  for (const auto& c : cases) {
    const auto id = domainIdentifier(trimmedBaseUrl(c.input));
    // "vrn-" and 16 further characters make 20, whatever the length of the address.
    EXPECT_EQ(id.size(), 20u) << c.input;
    EXPECT_EQ(id == "vrn-dde6068c160e46f4", c.same) << c.input;
    EXPECT_TRUE(isValidDomainIdentifier(id));
  }
  EXPECT_EQ(trimmedBaseUrl(" \t\u2009 "), "");
}

TEST(DomainIdentifier, OnlyFileNameSafeIdentifiersAreValid) {
  for (const char* bad : {"", ".hidden", "a/b", "..", "a b", "x\n", "ü"}) EXPECT_FALSE(isValidDomainIdentifier(bad)) << bad;
  // One character over the limit of 64.
  EXPECT_FALSE(isValidDomainIdentifier(std::string(65, 'a')));
  for (const char* good : {"vrn-0123456789abcdef", "a", "A.b_c-9"}) EXPECT_TRUE(isValidDomainIdentifier(good)) << good;
}

TEST(Types, SystemIdentifiersAndContentTypes) {
  for (const auto* id : {&ItemIdentifier::rootContainer(), &ItemIdentifier::workingSet(), &ItemIdentifier::trashContainer()}) {
    EXPECT_TRUE(id->isSystemIdentifier());
    // Identifiers such as "f1" begin with a letter, so a system identifier must not start with 'f'
    // or 'd'.
    const char first = id->rawValue().front();
    EXPECT_NE(first, 'f');
    EXPECT_NE(first, 'd');
  }
  EXPECT_FALSE(ItemIdentifier("f1").isSystemIdentifier());

  const auto pdf = ContentType::fromMime("Application/PDF");
  EXPECT_EQ(pdf.preferredMimeType(), "application/pdf");
  EXPECT_TRUE(pdf.conformsTo(ContentType::data()));
  EXPECT_TRUE(pdf.conformsTo(ContentType::item()));
  EXPECT_FALSE(pdf.conformsTo(ContentType::directory()));
  EXPECT_TRUE(ContentType::folder().conformsTo(ContentType::directory()));
  EXPECT_FALSE(ContentType::folder().conformsTo(ContentType::data()));
  EXPECT_FALSE(ContentType::symbolicLink().conformsTo(ContentType::directory()));
  // Empty text becomes the abstract data type, which has no MIME type to give back.
  EXPECT_FALSE(ContentType::fromMime("").preferredMimeType().has_value());
  EXPECT_FALSE(ContentType::folder().preferredMimeType().has_value());
  EXPECT_TRUE(Page::initialPageSortedByName().isInitial());
  EXPECT_FALSE(Page::fromText("200").isInitial());
}

TEST(Types, ErrorsKeepTheirDomain) {
  EXPECT_TRUE(Error::fileProvider(ErrorCode::noSuchItem).is(ErrorCode::noSuchItem));
  EXPECT_EQ(Error::fileProvider(ErrorCode::noSuchItem).code, -1005);
  EXPECT_TRUE(Error::userCancelled().isUserCancelled());
  EXPECT_EQ(Error::userCancelled().code, 3072);
  const auto e = Error::system(std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(e.domain, Error::Domain::posix);
  EXPECT_EQ(e.code, ENOSPC);
  // A future_errc value is not an errno, so its number must not pass as one; EIO takes its place.
  EXPECT_EQ(Error::system(std::make_error_code(std::future_errc::no_state)).code, EIO);
}

// Eight threads cancel at the same time, yet the handler may run only once. A handler set after
// that runs inside the setter itself, which is why the plain bool can be checked on the next line.
TEST(Progress, CancelRunsTheHandlerOnceAndLateHandlersAtOnce) {
  auto p = Progress::make(10);
  std::atomic<int> cancels{0}, changes{0};
  p->setChangeHandler([&] { ++changes; });
  p->setCancellationHandler([&] { ++cancels; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { p->cancel(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_TRUE(p->isCancelled());
  bool late = false;
  p->setCancellationHandler([&] { late = true; });
  EXPECT_TRUE(late);
  // Cancelling may already have reported changes, so only the single report added by the next call
  // is counted.
  const int before = changes.load();
  p->setCompletedUnitCount(10);
  EXPECT_TRUE(p->isFinished());
  EXPECT_EQ(changes.load(), before + 1);
}

TEST(Tasks, BlockingJobsDoNotHoldBackOthers) {
  // Jobs that wait for each other only finish when the pool grows.
  constexpr int n = 16;
  std::atomic<int> arrived{0};
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> finished{0};
  for (int i = 0; i < n; ++i) {
    tasks().run([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      // Waiting releases the mutex, which lets the other jobs arrive. With fewer than 16 workers
      // the running jobs would sit here for up to 10 s while the rest stayed queued, and the
      // test's own wait would time out too.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived.load() == n; });
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished.load() == n; }));
  EXPECT_EQ(arrived.load(), n);
}

class TemporaryDirectory : public testing::TempEnv {};

TEST_F(TemporaryDirectory, IsPrivateAndRefusesSymlinks) {
  const auto dir = temporaryDirectory();
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  // The wider mask also covers the setuid, setgid and sticky bits, none of which may be set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(dir.parent_path(), root / "cache" / "VarnelQuillbank-fileprovider");

  std::filesystem::remove(dir);
  std::filesystem::create_directories(root / "elsewhere");
  // The link takes the very path the directory had, so a second call has to look at the path again
  // and throw rather than follow the link.
  std::filesystem::create_directory_symlink(root / "elsewhere", dir);
  EXPECT_THROW(temporaryDirectory(), std::system_error);
}

}  // namespace
}  // namespace fp
