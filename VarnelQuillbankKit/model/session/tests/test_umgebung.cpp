#include "test_umgebung.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <qcoro/qcorotimer.h>

#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"

namespace vqtest {

// Null until testsLaufen creates the folder, which also deletes it after the application object is
// gone.
QTemporaryDir* heim = nullptr;
// Started by server() and reset by testsLaufen while the application object still exists.
std::unique_ptr<vq::testing::TestServer> derServer;

namespace {

void tlsVorbereiten() {
  const std::string dir = heim->path().toStdString();
  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
  ::setenv("QUILLBANK_EXTRA_CA_FILE", cert.c_str(), 1);
}

}  // namespace

// Lets a test report network changes through the monitor the session was given.
FakeNetzMonitor* FakeNetzMonitor::letzter = nullptr;

vq::testing::TestServer& server() {
  if (!derServer) {
    // Must come first: the options name the two files this writes.
    tlsVorbereiten();
    vq::testing::TestServerOptions o;
    o.cert_file = heim->path().toStdString() + "/cert.pem";
    o.key_file = heim->path().toStdString() + "/key.pem";
    derServer = vq::testing::TestServer::start(o);
  }
  return *derServer;
}

QString basis() { return QString::fromStdString(server().base_url()); }

// Runs the event loop between checks. The predicate may be called many times; false means the time
// ran out.
bool warteBis(const std::function<bool()>& pred, int ms) { return QTest::qWaitFor(pred, ms); }

// Compares the whole path, so auth_refresh finds only /api/quillbank-external/auth_refresh and
// control calls such as /tokens/expire never count.
std::vector<nlohmann::json> anfragenListe(const std::string& action) {
  std::vector<nlohmann::json> out;
  const std::string pfad = "/api/quillbank-external/" + action;
  for (auto& r : server().requests())
    if (r.value("path", std::string()) == pfad) out.push_back(r);
  return out;
}

// The form is logged as a list of [name, value] pairs. The first pair with the name wins; a
// request without a form and a form without the field both give nullopt.
std::optional<std::string> formWert(const nlohmann::json& anfrage, const std::string& name) {
  if (!anfrage.contains("form")) return std::nullopt;
  for (const auto& paar : anfrage["form"])
    if (paar.is_array() && paar.size() == 2 && paar[0] == name) return paar[1].get<std::string>();
  return std::nullopt;
}

int anfragen(const std::string& action) { return static_cast<int>(anfragenListe(action).size()); }

// Writes both halves restore() needs: the token under the base URL, and that URL as the last
// server.
void gespeicherteAnmeldung(const QString& baseURL, const std::string& token) {
  varnelcore::KeychainStore::saveToken(token, baseURL.toStdString());
  vqkit::appEinstellungen()->setValue(QString::fromLatin1(vqkit::kLetzterServer), baseURL);
}

std::optional<std::string> schluessel(const QString& konto) {
  return varnelcore::KeychainStore::token(konto.toStdString());
}

// Blocks without running the event loop, so what the jobs posted back to this thread is not yet
// delivered on return.
void schluesselbundFertig(vqkit::SessionModel& s) { intern(s).schluesselbund().waitForDone(); }

QCoro::Task<> FakeUhr::schlafe(std::chrono::milliseconds dauer) {
  auto pause = QCoro::sleepFor(dauer);
  co_await pause;
  // The real pause lasts dauer, but the clock moves by schritt_ whatever dauer was, so a test can
  // let much time pass in a short wait.
  jetzt_ += schritt_.count();
}

std::optional<std::string> FakeVerwalter::hinzufuegen(const std::string& kennung, const std::string&) {
  std::lock_guard l(lock_);
  // Logged before the error check, so a refused attempt appears in the log while the domain is not
  // added.
  protokoll_.push_back("add:" + kennung);
  if (fehler_) return fehler_;
  domains_.insert(kennung);
  return std::nullopt;
}
// Ignores a set error; removing an unknown id changes nothing but is logged.
std::optional<std::string> FakeVerwalter::entfernen(const std::string& kennung) {
  std::lock_guard l(lock_);
  protokoll_.push_back("remove:" + kennung);
  domains_.erase(kennung);
  return std::nullopt;
}
bool FakeVerwalter::hatManager(const std::string& kennung) {
  std::lock_guard l(lock_);
  return domains_.count(kennung) > 0;
}
std::optional<std::string> FakeVerwalter::signalisieren(const std::string& kennung) {
  std::lock_guard l(lock_);
  protokoll_.push_back("signal:" + kennung);
  return std::nullopt;
}
// Returns a copy made under the lock, so a test can go through it while other threads go on
// changing the set.
std::set<std::string> FakeVerwalter::domains() const {
  std::lock_guard l(lock_);
  return domains_;
}
std::vector<std::string> FakeVerwalter::protokoll() const {
  std::lock_guard l(lock_);
  return protokoll_;
}
// Stays in force for each later add until nullopt is set.
void FakeVerwalter::setzeFehler(std::optional<std::string> f) {
  std::lock_guard l(lock_);
  fehler_ = std::move(f);
}

vqkit::SessionUmgebung testUmgebung() {
  vqkit::SessionUmgebung u;
  u.netzMonitor = [] { return std::make_unique<FakeNetzMonitor>(); };
  // Short, so that tests waiting for several rounds stay quick.
  u.freigabeIntervall = std::chrono::milliseconds(20);
  return u;
}

// True once none of the session's four pools has a running job, also after the events those jobs
// posted have been handled. Work waiting on a timer holds no thread and is not seen.
bool ruhig(vqkit::SessionModel& s) {
  const auto leer = [&] {
    return intern(s).pool().activeThreadCount() == 0 && intern(s).seitenFaden().activeThreadCount() == 0 &&
           intern(s).schluesselbund().activeThreadCount() == 0 &&
           intern(s).einstellungen().activeThreadCount() == 0;
  };
  return warteBis([&] {
    if (!leer()) return false;
    // What the last jobs handed back to this thread runs now; it may start more.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Looks again, since the events just handled may have started new jobs.
    return leer();
  });
}

// The base URL must be set before the login. A failed ASSERT_TRUE leaves only this helper, and the
// calling test goes on.
void anmelden(vqkit::SessionModel& s, const QString& email, const QString& passwort) {
  intern(s).setBaseURL(basis());
  fertig(s.login(email, passwort));
  ASSERT_TRUE(s.isLoggedIn()) << (s.errorMessage() ? s.errorMessage()->toStdString() : std::string("?"));
}

// Stops the live channel, then waits for three rounds of 100 ms in a row without a new request or
// a busy model. With 5 requests at first and rounds reading 5, 6, 6, 6, 6 the count goes 1, 0, 1,
// 2, 3 and ends. After 100 rounds it returns in any case.
void stillLegen(vqkit::SessionModel& s) {
  intern(s).stopLive();
  std::size_t vorher = server().requests().size();
  for (int i = 0, ruhig = 0; i < 100 && ruhig < 3; ++i) {
    QTest::qWait(100);
    const std::size_t jetzt = server().requests().size();
    ruhig = jetzt == vorher && !s.isBusy() ? ruhig + 1 : 0;
    vorher = jetzt;
  }
}

// Adds a file of n bytes on the server and lists the root folder until it appears. If it never
// does, the test is marked as failed and an empty item is returned, so callers go on.
varnelcore::FileItem dateiImWurzelordner(vqkit::SessionModel& s, std::int64_t n, const std::string& name) {
  server().add_file({.name = name, .size = n});
  std::optional<varnelcore::FileItem> gefunden;
  warteBis([&] {
    fertig(s.reloadFolder(0));
    for (const auto& f : s.files())
      if (f.name == name) gefunden = f;
    return gefunden.has_value();
  });
  if (!gefunden) ADD_FAILURE() << "no " << name;
  return gefunden.value_or(varnelcore::FileItem{});
}

}  // namespace vqtest
