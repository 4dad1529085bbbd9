#pragma once
// What the session tests share: a private home per test process, a TLS test
// server the core trusts, fakes for the network monitor, the clock and the
// domain framework, and waiting helpers.

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "VarnelQuillbankKit/model/session/file_provider_signal.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "fixture/test_server.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vqtest {

// The test server over TLS with a certificate the core trusts; one per
// test process, reset for every test.
vq::testing::TestServer& server();
// Its base URL ("https://127.0.0.1:PORT").
QString basis();

// The fixture of tests that start from the server's fresh data: every test
// finds it as if no test had run before.
class FrischerServer : public ::testing::Test {
 protected:
  void SetUp() override { server().reset(); }
};

// Waits (running the event loop) until pred holds; false after the time.
bool warteBis(const std::function<bool()>& pred, int ms = 10'000);

// Runs a task to its end on the event loop.
template <class T>
auto fertig(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// Requests to an action in the server's log.
int anfragen(const std::string& action);
std::vector<nlohmann::json> anfragenListe(const std::string& action);
// A field of a logged form request; nothing when it was not sent.
std::optional<std::string> formWert(const nlohmann::json& anfrage, const std::string& name);

// Puts a stored sign-in in place as a finished sign-in leaves it.
void gespeicherteAnmeldung(const QString& baseURL, const std::string& token);
std::optional<std::string> schluessel(const QString& konto);
// Waits until the keychain worker of the session is idle.
void schluesselbundFertig(vqkit::SessionModel& s);

// A network monitor that reports only what the test says.
class FakeNetzMonitor final : public vqkit::NetzMonitor {
 public:
  static FakeNetzMonitor* letzter;  // the latest one created and not yet destroyed
  FakeNetzMonitor() { letzter = this; }
  ~FakeNetzMonitor() override {
    if (letzter == this) letzter = nullptr;
  }
  void start(Meldung m) override { meldung_ = std::move(m); }
  void cancel() override { meldung_ = {}; }
  void melde(bool erfuellt) {
    if (meldung_) meldung_(erfuellt);
  }

 private:
  Meldung meldung_;
};

// A clock whose pauses last as long as asked but move its time by `schritt`.
class FakeUhr final : public vqkit::Uhr {
 public:
  explicit FakeUhr(std::chrono::milliseconds schritt) : schritt_(schritt) {}
  qint64 jetztMs() const override { return jetzt_; }
  QCoro::Task<> schlafe(std::chrono::milliseconds) override;

 private:
  std::chrono::milliseconds schritt_;
  qint64 jetzt_ = 1'000'000;
};

// The domain framework as a registry in memory.
class FakeVerwalter final : public vqkit::DomainVerwalter {
 public:
  std::optional<std::string> hinzufuegen(const std::string& kennung, const std::string& name) override;
  std::optional<std::string> entfernen(const std::string& kennung) override;
  bool hatManager(const std::string& kennung) override;
  std::optional<std::string> signalisieren(const std::string& kennung) override;

  std::set<std::string> domains() const;
  std::vector<std::string> protokoll() const;  // "add:<id>", "remove:<id>", "signal:<id>"
  void setzeFehler(std::optional<std::string> f);

 private:
  mutable std::mutex lock_;
  std::set<std::string> domains_;
  std::vector<std::string> protokoll_;
  std::optional<std::string> fehler_;
};

// The session environment of the tests: a fake monitor, the real clock,
// approval polls every 20 ms.
vqkit::SessionUmgebung testUmgebung();

// Waits until none of the session's workers (core calls, keychain,
// settings) runs a job, also after the events their jobs posted have been
// handled: whatever the session had started has ended. False after 10 s.
bool ruhig(vqkit::SessionModel& s);

// Signs in through the session with the given account and waits until listed.
void anmelden(vqkit::SessionModel& s, const QString& email, const QString& passwort);

// Stops the live channel and waits until the session is idle and the server
// has seen no request for 300 ms: what the sign-in and live changes started
// has ended, so the requests a test counts, the calls a fake gets and the
// error text it reads are the test's own.
void stillLegen(vqkit::SessionModel& s);

// A file of n fill-pattern bytes made in the root folder, as the session's
// listing gives it.
varnelcore::FileItem dateiImWurzelordner(vqkit::SessionModel& s, std::int64_t n, const std::string& name);

}  // namespace vqtest
