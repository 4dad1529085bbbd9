#pragma once
// What the detail tests share: a signed-in client of the test server, the
// request log, a fake client that holds calls open, and sample records.

#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "test_umgebung.h"

namespace vqtest {

// A client of the test server signed in as Anna ("default" data, fresh).
std::shared_ptr<varnelcore::FfiClient> annasClient(const std::string& datensatz = "default");

// A query field of a logged request; nothing when it was not sent.
std::optional<std::string> queryWert(const nlohmann::json& anfrage, const std::string& name);
// The last logged request of an action (fails the test when there is none).
nlohmann::json letzte(const std::string& action);

// "Bericht.txt" (101, two versions) and "Dokumente" (100) of the default data.
varnelcore::FileItem bericht();
varnelcore::Folder dokumente();

// Runs a model's task to its end.
template <class T>
auto lauf(QCoro::Task<T>&& t) {
  return QCoro::waitFor(std::move(t));
}

// A gate a fake call waits at until the test opens it.
class Schranke {
 public:
  void oeffnen() {
    std::lock_guard l(m_);
    offen_ = true;
    cv_.notify_all();
  }
  void warten() {
    std::unique_lock l(m_);
    wartend_ = true;
    cv_.notify_all();
    cv_.wait(l, [this] { return offen_; });
  }
  bool wartet() {
    std::lock_guard l(m_);
    return wartend_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool offen_ = false, wartend_ = false;
};

// A client without a core object; the test sets what each call does.
class FakeClient : public varnelcore::FfiClient {
 public:
  FakeClient() : FfiClient(NoPointer{}) {}
  std::function<std::vector<varnelcore::FileVersion>()> versionen = [] { return std::vector<varnelcore::FileVersion>{}; };
  std::function<std::vector<varnelcore::Comment>()> kommentare = [] { return std::vector<varnelcore::Comment>{}; };
  std::function<varnelcore::Bytes()> fassung = [] { return varnelcore::Bytes{}; };
  std::atomic<int> aufrufe{0};

  std::vector<varnelcore::FileVersion> getVersions(std::int64_t) override {
    ++aufrufe;
    return versionen();
  }
  std::vector<varnelcore::Comment> getComments(std::int64_t) override {
    ++aufrufe;
    return kommentare();
  }
  // The version's bytes up to the length asked for, as the core hands them over.
  varnelcore::ByteView downloadVersionRange(std::int64_t, std::int64_t, std::int64_t, std::int64_t laenge) override {
    ++aufrufe;
    auto b = fassung();
    if (laenge > 0 && b.data.size() > static_cast<std::size_t>(laenge)) b.data.resize(static_cast<std::size_t>(laenge));
    return varnelcore::ByteView(std::move(b.data));
  }
};

}  // namespace vqtest
