#include "VarnelCore/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "VarnelCore/settings.h"

namespace varnelcore {
namespace {

using namespace std::chrono_literals;

std::atomic<std::chrono::milliseconds::rep> wartezeitMs{std::chrono::milliseconds(std::chrono::seconds(60)).count()};

// How long the Secret Service's bus waits for an answer (GDBus' default,
// which libsecret keeps). A call that fails after the keychain had it this
// long failed because the service did not answer; the library says so only
// in a message of its own (and its locale's language).
constexpr auto kBusWartezeit = 25s;

struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString message;
  QByteArray data;
  bool unbeantwortet = false;  // a failure for want of an answer: the store's wait or the bus's ran out
};

// The keychain's failures with the keychain's own message, which the user
// does not see; warnings are on unless switched off
// (QT_LOGGING_RULES="<bundle identifier>.Schluesselbund.warning=false").
const QLoggingCategory& schluesselbundLog() {
  static const QByteArray name = QByteArray::fromStdString(settings::bundleIdentifier() + ".Schluesselbund");
  static const QLoggingCategory category(name.constData(), QtWarningMsg);
  return category;
}

KeychainFehler fehlerAus(const JobOutcome& outcome, KeychainFehler::Schritt schritt) {
  KeychainFehler fehler(outcome.unbeantwortet ? KeychainFehler::kKeineAntwort : static_cast<int32_t>(outcome.error),
                        outcome.message.toStdString(), schritt);
  qCWarning(schluesselbundLog()).noquote() << QString::fromStdString(fehler.errorDescription())
                                           << QStringLiteral("Meldung des Schlüsselbunds:") << outcome.message;
  return fehler;
}

// One thread with its own event dispatcher on which every keychain job is
// created, started and finished. QtKeychain's jobs are asynchronous and
// share one queue object, so they must all live on one thread with events.
class KeychainThread : public QThread {
 public:
  KeychainThread() {
    setObjectName(QStringLiteral("keychain"));
    start();
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return context_ != nullptr; });
  }

  ~KeychainThread() override {
    stop_ = true;
    if (auto* dispatcher = QAbstractEventDispatcher::instance(this)) dispatcher->wakeUp();
    wait();
  }

  // Runs job on the keychain thread; done(outcome) must be called from there
  // once the job has finished.
  JobOutcome run(std::function<void(std::function<void(JobOutcome)>)> job) {
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(context_, [job = std::move(job), promise] {
      job([promise](JobOutcome outcome) { promise->set_value(std::move(outcome)); });
    }, Qt::QueuedConnection);
    if (future.wait_for(std::chrono::milliseconds(wartezeitMs.load())) != std::future_status::ready) {
      return {QKeychain::OtherError, QStringLiteral("keine Antwort innerhalb der Wartezeit"), {}, true};
    }
    return future.get();
  }

 protected:
  void run() override {
    // Qt delivers no events on this thread without an application object.
    // A host that has none (a command-line tool, a test) gets one here, on
    // this thread, for the rest of the process.
    static int argc = 1;
    static char name[] = "varnelcore";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    if (QCoreApplication::instance() == nullptr) ownApp = std::make_unique<QCoreApplication>(argc, argv);
    QObject context;
    {
      std::lock_guard lock(mutex_);
      context_ = &context;
    }
    ready_.notify_all();
    // A plain dispatch loop instead of exec(): it needs no QCoreApplication.
    // Outside an event loop nothing deletes what deleteLater() left (every
    // finished job): deleted here, after each round.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    while (!stop_) {
      dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  QObject* context_ = nullptr;
  std::atomic<bool> stop_{false};
};

KeychainThread& keychainThread() {
  static KeychainThread thread;
  return thread;
}

// When the keychain library's last job ended (keychain thread only). The
// library runs one job at a time, in the order they were started: a job's
// own time begins when it was started or when the one before it ended.
std::chrono::steady_clock::time_point letztesJobEnde;

template <typename Job>
void startJob(Job* job, std::function<void(JobOutcome)> done,
              std::function<QByteArray(Job*)> data = nullptr) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  const auto gestartet = std::chrono::steady_clock::now();
  auto fertig = [job, done = std::move(done), data, gestartet](QKeychain::Job*) {
    const auto jetzt = std::chrono::steady_clock::now();
    const auto dauer = jetzt - std::max(gestartet, letztesJobEnde);
    letztesJobEnde = jetzt;
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if (data && outcome.error == QKeychain::NoError) outcome.data = data(job);
    // The library reports the bus's time-out as an error of no kind of its
    // own; the second before it allows for the start of the call.
    outcome.unbeantwortet = outcome.error == QKeychain::OtherError && dauer >= kBusWartezeit - 1s;
    job->deleteLater();
    done(std::move(outcome));
  };
  QObject::connect(job, &QKeychain::Job::finished, job, std::move(fertig));
  job->start();
}

QString service() { return QString::fromStdString(settings::keychainService()); }

// Every read from the Secret Service keeps about a kilobyte for good in
// libsecret (0.20), and the file-manager host reads the token before every
// server step: a token is read from the keychain again only after a change.
// A change made through this store, in any process, renews a stand (a random
// text beside the shared settings); a token read under the stand as it is
// now is still the keychain's. Without a stand (no shared folder) every
// read asks the keychain.
std::string standPath() {
  return settings::appGroupDirectory() + "/" + settings::keychainService() + ".schluesselbund-stand";
}

std::string newStand() {
  std::random_device rd;
  return std::to_string(rd()) + "-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

bool writeStand(const std::string& path, const std::string& stand, bool onlyNew) {
  const std::string tmp = path + "." + stand + ".neu";  // of this call alone
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, stand.data(), stand.size()) == static_cast<ssize_t>(stand.size());
  ::close(fd);
  // link() keeps a stand another process made meanwhile; rename() replaces it.
  const bool placed = written && (onlyNew ? ::link(tmp.c_str(), path.c_str()) == 0 : ::rename(tmp.c_str(), path.c_str()) == 0);
  ::unlink(tmp.c_str());
  return placed;
}

// The stand a file holds; nothing when it cannot be opened (errno tells why).
std::optional<std::string> readStand(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The stand now ("" when there is none and none can be made).
std::string currentStand() {
  const std::string path = standPath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto stand = readStand(path)) return *stand;
    // None yet: made here, unless another process makes it at the same time.
    if (errno != ENOENT || attempt > 0) return {};
    writeStand(path, newStand(), true);
  }
  return {};
}

// An account signed out of whose token the keychain has not removed yet: a
// file beside the stand, named by a digest of the account, that tells
// every process to use no token of it. It is made before the removal is
// asked for, so a keychain that does not answer keeps no host signed in.
// It holds a stand of its own, so that an answer to an earlier call takes
// away only a mark made before that call.
std::string abgemeldetPath(const std::string& account) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(account), QCryptographicHash::Sha256).toHex();
  return settings::appGroupDirectory() + "/" + settings::keychainService() + ".abgemeldet-" + digest.toStdString();
}

// The mark's stand ("" when the account is not marked).
std::string abgemeldetStand(const std::string& account) {
  const auto stand = readStand(abgemeldetPath(account));
  if (!stand) return {};
  // A mark that cannot be read still marks.
  return stand->empty() ? std::string("?") : *stand;
}

// Marks the account; the mark's stand.
std::string markiereAbgemeldet(const std::string& account) {
  std::error_code ignoriert;
  std::filesystem::create_directories(settings::appGroupDirectory(), ignoriert);
  const std::string stand = newStand();
  writeStand(abgemeldetPath(account), stand, false);
  return stand;
}

// Takes the mark away when it is still the one of `stand`.
void vergissAbgemeldet(const std::string& account, const std::string& stand) {
  if (!stand.empty() && abgemeldetStand(account) == stand) ::unlink(abgemeldetPath(account).c_str());
}

struct CachedToken {
  std::string stand;
  std::string token;
};
std::mutex cacheMutex;
std::map<std::string, CachedToken> cache;  // service and account -> token

std::string cacheKey(const std::string& account) { return settings::keychainService() + "\n" + account; }

// After a change of any token: every process reads again.
void changed(const std::string& account) {
  {
    std::lock_guard lock(cacheMutex);
    cache.erase(cacheKey(account));
  }
  writeStand(standPath(), newStand(), false);
}

bool isValidUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    int extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) { ++p; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// The user's sentence for each status.
std::string grundSatz(int32_t status) {
  switch (status) {
    case KeychainFehler::kKeineAntwort: return "Er hat nicht rechtzeitig geantwortet.";
    case QKeychain::EntryNotFound: return "Er findet den Eintrag nicht.";
    case QKeychain::CouldNotDeleteEntry: return "Er kann den Eintrag nicht löschen.";
    case QKeychain::AccessDeniedByUser: return "Du hast den Zugriff abgelehnt.";
    case QKeychain::AccessDenied: return "Er ist gesperrt oder verweigert den Zugriff.";
    case QKeychain::NoBackendAvailable: return "Er ist auf diesem Computer nicht erreichbar.";
    case QKeychain::NotImplemented: return "Er unterstützt das nicht.";
    case QKeychain::OtherError: return "Er meldet einen Fehler.";
    default: return "Er meldet einen Fehler (Status " + std::to_string(status) + ").";
  }
}

}  // namespace

KeychainFehler::KeychainFehler(int32_t status, std::string detail, Schritt schritt)
    : status_(status), detail_(std::move(detail)) {
  description_ =
      std::string(schritt == Schritt::entfernen ? "Der Schlüsselbund hat die Anmeldung nicht entfernt: "
                                                : "Der Schlüsselbund hat die Anmeldung nicht gespeichert: ") +
      grundSatz(status);
}

void KeychainStore::setWartezeit(std::chrono::milliseconds wartezeit) { wartezeitMs.store(wartezeit.count()); }

void KeychainStore::saveToken(const std::string& token, const std::string& account) {
  const QString key = QString::fromStdString(account);
  const QByteArray value = QByteArray::fromStdString(token);
  // A token saved supersedes a removal asked for before.
  const std::string abgemeldet = abgemeldetStand(account);
  JobOutcome outcome = keychainThread().run([key, value, account, abgemeldet](auto done) {
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(key);
    job->setBinaryData(value);
    startJob<QKeychain::WritePasswordJob>(job, [account, abgemeldet, done = std::move(done)](JobOutcome outcome) {
      if (outcome.error == QKeychain::NoError) vergissAbgemeldet(account, abgemeldet);
      done(std::move(outcome));
    });
  });
  changed(account);
  if (outcome.error != QKeychain::NoError) throw fehlerAus(outcome, KeychainFehler::Schritt::speichern);
}

std::optional<std::string> KeychainStore::token(const std::string& account) {
  if (!abgemeldetStand(account).empty()) return std::nullopt;
  const std::string stand = currentStand();
  if (!stand.empty()) {
    std::lock_guard lock(cacheMutex);
    if (auto it = cache.find(cacheKey(account)); it != cache.end() && it->second.stand == stand) return it->second.token;
  }
  const QString key = QString::fromStdString(account);
  JobOutcome outcome = keychainThread().run([key](auto done) {
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(key);
    startJob<QKeychain::ReadPasswordJob>(job, std::move(done),
                                         [](QKeychain::ReadPasswordJob* j) { return j->binaryData(); });
  });
  if (outcome.error != QKeychain::NoError || !isValidUtf8(outcome.data)) return std::nullopt;
  // Only a token found is kept: a keychain that fails or has none is asked
  // again at the next read.
  if (!stand.empty()) {
    std::lock_guard lock(cacheMutex);
    cache[cacheKey(account)] = {stand, outcome.data.toStdString()};
  }
  return outcome.data.toStdString();
}

void KeychainStore::deleteToken(const std::string& account) {
  const std::string abgemeldet = markiereAbgemeldet(account);
  changed(account);
  const QString key = QString::fromStdString(account);
  JobOutcome outcome = keychainThread().run([key, account, abgemeldet](auto done) {
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setKey(key);
    // Runs when the keychain answers, also after the caller gave up waiting:
    // once the token is gone, every process reads the keychain again.
    startJob<QKeychain::DeletePasswordJob>(job, [account, abgemeldet, done = std::move(done)](JobOutcome outcome) {
      if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) {
        vergissAbgemeldet(account, abgemeldet);
        changed(account);
      }
      done(std::move(outcome));
    });
  });
  if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
    throw fehlerAus(outcome, KeychainFehler::Schritt::entfernen);
  }
}

}  // namespace varnelcore
