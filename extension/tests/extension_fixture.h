/*
 * Runs the extension against a local test server, with a new data set, store folder and extension
 * for each test. SetUp stores the address and token that makeSession and the session later read.
 * The helpers start an asynchronous operation, collect its callbacks in a promise and block in
 * await, so a test reads as a plain sequence of calls. Tests can then compare the results with the
 * requests the server logged.
 */
#pragma once
// The extension on the real core against the local test server: a domain
// set up the way the app does it (app-group entry, keychain token), and
// blocking forms of the asynchronous operations with bounded waits.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "extension/file_provider_enumerator.h"
#include "extension/file_provider_extension.h"
#include "fixture/test_server.h"
#include "platform/fileprovider/domain_identifier.h"

namespace vqext::testing {

using namespace std::chrono_literals;
// Bounds each single wait, not the whole test.
inline constexpr auto kBound = 60s;

// Takes the future by value because get() can be used only once. An operation that never completes
// becomes an exception instead of a hanging test run.
template <class T>
T await(std::future<T> f) {
  if (f.wait_for(kBound) != std::future_status::ready) throw std::runtime_error("operation did not complete");
  return f.get();
}

// What one page delivered. A set next means that another page follows; after an error it stays
// empty.
struct Listing {
  std::vector<fp::ItemPtr> items;
  std::optional<fp::Page> next;
  fp::OptionalError error;
};

struct Changes {
  std::vector<fp::ItemPtr> updated;
  std::vector<fp::ItemIdentifier> deleted;
  std::optional<fp::SyncAnchor> anchor;
  bool moreComing = false;
  fp::OptionalError error;
};

struct Fetched {
  std::optional<std::filesystem::path> file;
  fp::ItemPtr item;
  fp::OptionalError error;
};

// The outcome of create and modify; pending holds the fields the extension reports as not yet
// applied. The callback's bool is dropped.
struct Changed {
  fp::ItemPtr item;
  fp::ItemFields pending = 0;
  fp::OptionalError error;
};

class ExtensionTest : public ::testing::Test {
 public:
  // One server process state serves all tests of a suite, which is why SetUp resets its data. The
  // raw pointer owns the server until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { server = vq::testing::TestServer::start().release(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

 protected:
  void SetUp() override {
    // The reset comes before token_for because tokens do not survive it.
    server->reset("default");
    // mkdtemp writes the final name into this array, so it must be writable and is copied to root
    // only afterwards.
    char tmpl[] = "/tmp/vq-ext-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    ::setenv("VQ_APP_GROUP_DIR", (root / "group").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    baseUrl = server->base_url();
    domain = {fp::domainIdentifier(baseUrl), fp::kDomainDisplayName};
    // Stored under the same identifier that the domain carries, since makeSession looks the
    // address up by it. Without the entry the session would get the placeholder address.
    ASSERT_TRUE(varnelcore::AppGroupStore::setBaseURL(baseUrl, domain.identifier));
    token = server->token_for("anna@quillbank.test", "anna-passwort");
    // The address serves as the account name, just as in makeSession.
    varnelcore::KeychainStore::saveToken(token, baseUrl);
    LastCursorStore::resetForTests();
    // Built last, because this constructor takes its session from the stores filled above.
    ext = std::make_unique<FileProviderExtension>(domain);
    // Drops the requests made by the set-up itself, so count() starts at zero.
    server->clear_requests();
  }
  void TearDown() override {
    // The extension goes first, while its token and folders still exist.
    ext.reset();
    varnelcore::KeychainStore::deleteToken(baseUrl);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A fresh data set; tokens do not survive it.
  void resetTo(const std::string& dataset) {
    // The extension is kept: its session reads the token again before each server step, so saving
    // the new one is enough.
    server->reset(dataset);
    token = server->token_for("anna@quillbank.test", "anna-passwort");
    varnelcore::KeychainStore::saveToken(token, baseUrl);
    server->clear_requests();
  }

  // Requests of one action in the server's log since the last clear.
  int count(const std::string& action) {
    int n = 0;
    for (const auto& r : server->requests()) {
      // The whole path must match. An entry without a path is compared as empty text and not
      // counted.
      if (r.value("path", "") == "/api/quillbank-external/" + action) ++n;
    }
    return n;
  }

  nlohmann::json makeFile(std::int64_t folder, const std::string& name, const nlohmann::json& content) {
    nlohmann::json body = {{"owner", "anna@quillbank.test"}, {"folder_id", folder}, {"name", name}};
    // A number sets only the file's size; anything else is sent as its content. The file is made
    // through the server's control interface, not through the extension.
    if (content.is_number()) body["size"] = content;
    else body["content"] = content;
    return server->control("POST", "/files", body)["file"];
  }

  std::pair<fp::ItemPtr, fp::OptionalError> lookup(const fp::ItemIdentifier& id) {
    std::promise<std::pair<fp::ItemPtr, fp::OptionalError>> p;
    // The callback refers to the local promise, so the method has to stay blocked until it has
    // run. The other helpers that capture by reference rely on the same.
    ext->item(id, [&](fp::ItemPtr item, fp::OptionalError e) { p.set_value({item, e}); });
    return await(p.get_future());
  }

  // One page by a fresh enumerator, or by `through` (as the host lists all
  // pages of a folder through one).
  Listing list(const fp::ItemIdentifier& container, const fp::Page& page = fp::Page::initialPageSortedByName(),
               fp::Enumerator* through = nullptr) {
    struct Obs : fp::EnumerationObserver {
      Listing result;
      std::promise<Listing> done;
      void didEnumerate(std::vector<fp::ItemPtr> items) override {
        // Appends, because a page may arrive in several batches before the finishing call.
        result.items.insert(result.items.end(), items.begin(), items.end());
      }
      void finishEnumerating(std::optional<fp::Page> next) override {
        result.next = next;
        done.set_value(result);
      }
      void finishEnumeratingWithError(fp::Error e) override {
        result.error = e;
        done.set_value(result);
      }
    };
    auto obs = std::make_shared<Obs>();
    // The future is taken before the start, as the job may finish before the next line runs.
    auto f = obs->done.get_future();
    // A fresh enumerator is destroyed at the end of its statement, possibly before its job has
    // run, so the job must not depend on it. The observer is shared for the same reason.
    if (through) through->enumerateItems(obs, page);
    else ext->enumerator(container)->enumerateItems(obs, page);
    return await(std::move(f));
  }

  Changes changes(const fp::SyncAnchor& anchor) {
    struct Obs : fp::ChangeObserver {
      Changes result;
      std::promise<Changes> done;
      void didUpdate(std::vector<fp::ItemPtr> items) override { result.updated = items; }
      void didDelete(std::vector<fp::ItemIdentifier> ids) override { result.deleted = ids; }
      void finishEnumeratingChanges(fp::SyncAnchor a, bool more) override {
        result.anchor = a;
        result.moreComing = more;
        done.set_value(result);
      }
      void finishEnumeratingWithError(fp::Error e) override {
        result.error = e;
        done.set_value(result);
      }
    };
    auto obs = std::make_shared<Obs>();
    auto f = obs->done.get_future();
    // Changes are asked of the working set, whereas anchor() asks the root container's enumerator.
    ext->enumerator(fp::ItemIdentifier::workingSet())->enumerateChanges(obs, anchor);
    return await(std::move(f));
  }

  std::optional<fp::SyncAnchor> anchor() {
    std::promise<std::optional<fp::SyncAnchor>> p;
    ext->enumerator(fp::ItemIdentifier::rootContainer())->currentSyncAnchor([&](auto a) { p.set_value(a); });
    return await(p.get_future());
  }

  Fetched fetch(const fp::ItemIdentifier& id, std::optional<fp::ItemVersion> version = std::nullopt,
                fp::ProgressPtr* progressOut = nullptr, bool cancelAtOnce = false) {
    std::promise<Fetched> p;
    auto progress = ext->fetchContents(id, version, [&](auto file, fp::ItemPtr item, fp::OptionalError e) {
      p.set_value({file, item, e});
    });
    // Cancelling is possible only once the call has returned its progress, so the job may already
    // be running. The wait below still needs the completion, which a cancelled fetch must deliver
    // too.
    if (cancelAtOnce) progress->cancel();
    if (progressOut) *progressOut = progress;
    return await(p.get_future());
  }

  Changed create(const fp::PlainItem& tmpl, std::optional<std::filesystem::path> contents,
                 fp::CreateItemOptions options = 0, fp::ItemFields fields = 7) {
    std::promise<Changed> p;
    ext->createItem(tmpl, fields, contents, options,
                    [&](fp::ItemPtr item, fp::ItemFields pending, bool, fp::OptionalError e) {
                      p.set_value({item, pending, e});
                    });
    return await(p.get_future());
  }

  Changed modify(const fp::Item& item, const fp::ItemVersion& base, fp::ItemFields changed,
                 std::optional<std::filesystem::path> contents = std::nullopt) {
    std::promise<Changed> p;
    ext->modifyItem(item, base, changed, contents, 0,
                    [&](fp::ItemPtr result, fp::ItemFields pending, bool, fp::OptionalError e) {
                      p.set_value({result, pending, e});
                    });
    return await(p.get_future());
  }

  fp::OptionalError remove(const fp::ItemIdentifier& id, const fp::ItemVersion& base, fp::DeleteItemOptions o = 0) {
    std::promise<fp::OptionalError> p;
    ext->deleteItem(id, base, o, [&](fp::OptionalError e) { p.set_value(e); });
    return await(p.get_future());
  }

  std::filesystem::path writeLocal(const std::string& name, const std::string& content) {
    const auto path = root / name;
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is handed on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static inline vq::testing::TestServer* server = nullptr;
  std::filesystem::path root;
  std::string baseUrl;
  std::string token;
  fp::Domain domain;
  std::unique_ptr<FileProviderExtension> ext;

  // The extension anew over a session that counts its keychain reads.
  std::shared_ptr<std::atomic<int>> countKeychainReads() {
    // makeSession returns a pointer to const, but the object itself was created non-const, so
    // setting tokenFor through the cast is well defined.
    auto session = std::const_pointer_cast<FileProviderSession>(makeSession(domain));
    auto reads = std::make_shared<std::atomic<int>>(0);
    session->tokenFor = [reads](const std::string& account) {
      // Each call() of the session adds one. The real keychain is still read, so server steps work
      // as usual.
      ++*reads;
      return varnelcore::KeychainStore::token(account);
    };
    // Replaces the extension from SetUp; the source is installed beforehand, so no read is missed.
    // The counter is shared between the session and the test.
    ext = std::make_unique<FileProviderExtension>(domain, session);
    return reads;
  }
};

// The pointer must not be null; an item of another type throws std::bad_cast.
inline const FileProviderItem& asItem(const fp::ItemPtr& p) { return dynamic_cast<const FileProviderItem&>(*p); }

// A file that cannot be opened reads as empty text, so check that it exists where the difference
// matters.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vqext::testing
