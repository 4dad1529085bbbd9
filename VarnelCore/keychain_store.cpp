#include "VarnelCore/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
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
#include <thread>
#include <vector>

#include "VarnelCore/settings.h"

namespace varnelcore {
namespace {

using namespace std::chrono_literals;

std::atomic<std::chrono::milliseconds::rep> wartezeitMs{std::chrono::milliseconds(std::chrono::seconds(60)).count()};

std::chrono::milliseconds wartezeit() { return std::chrono::milliseconds(wartezeitMs.load()); }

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

// A removal done: the token is gone, or was gone before.
bool entfernt(const JobOutcome& outcome) {
  return outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound;
}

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

namespace secrets {

const QString kDienst = QStringLiteral("org.freedesktop.secrets");
const QString kPfad = QStringLiteral("/org/freedesktop/secrets");

QDBusMessage rufe(const QDBusMessage& ruf) {
  return QDBusConnection::sessionBus().call(ruf, QDBus::Block,
                                            static_cast<int>(std::chrono::milliseconds(kBusWartezeit).count()));
}

// A failed call as the outcome of a removal not known to be done.
JobOutcome gescheitert(const QDBusMessage& antwort) {
  const QString name = antwort.errorName();
  const bool ohneAntwort = name == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
                           name == QStringLiteral("org.freedesktop.DBus.Error.Timeout") ||
                           name == QStringLiteral("org.freedesktop.DBus.Error.TimedOut");
  return {QKeychain::OtherError, QStringLiteral("Nachsehen: ") + name + QStringLiteral(": ") + antwort.errorMessage(),
          {}, ohneAntwort};
}

bool unbekannt(const QDBusMessage& antwort) {
  return antwort.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
         antwort.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace secrets

// Whether the Secret Service says the account's token is gone while its
// collection is open. The keychain library reports a removal from a locked
// collection as done, removing nothing: a removal counts only once the
// service, asked on its own, holds no item of the account, neither open
// nor locked, and its default collection is open. Without a Secret Service
// on the bus (another keychain served the library) the library's word
// stands. Keychain thread only; waits for the bus at most as long as the
// library's calls do.
JobOutcome nachgesehen(const QString& service, const QString& account, JobOutcome geloescht) {
  using namespace secrets;
  static const bool registriert = (qDBusRegisterMetaType<QMap<QString, QString>>(), true);
  Q_UNUSED(registriert);
  auto suche = QDBusMessage::createMethodCall(kDienst, kPfad, QStringLiteral("org.freedesktop.Secret.Service"),
                                              QStringLiteral("SearchItems"));
  const QMap<QString, QString> merkmale{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}};
  suche << QVariant::fromValue(merkmale);
  const QDBusMessage gefunden = rufe(suche);
  if (gefunden.type() == QDBusMessage::ErrorMessage) return unbekannt(gefunden) ? geloescht : gescheitert(gefunden);
  const auto args = gefunden.arguments();
  if (args.size() != 2) return {QKeychain::OtherError, QStringLiteral("Nachsehen: unerwartete Antwort"), {}};
  const auto offen = qdbus_cast<QList<QDBusObjectPath>>(args[0]);
  const auto gesperrt = qdbus_cast<QList<QDBusObjectPath>>(args[1]);
  if (!gesperrt.isEmpty())
    return {QKeychain::AccessDenied, QStringLiteral("Der Eintrag liegt in einer gesperrten Sammlung"), {}};
  if (!offen.isEmpty()) return {QKeychain::CouldNotDeleteEntry, QStringLiteral("Der Eintrag ist noch da"), {}};

  auto alias = QDBusMessage::createMethodCall(kDienst, kPfad, QStringLiteral("org.freedesktop.Secret.Service"),
                                              QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  const QDBusMessage sammlung = rufe(alias);
  if (sammlung.type() == QDBusMessage::ErrorMessage) return gescheitert(sammlung);
  const QString pfad = sammlung.arguments().value(0).value<QDBusObjectPath>().path();
  // No default collection: nothing could hold the entry.
  if (pfad.isEmpty() || pfad == QStringLiteral("/")) return geloescht;
  auto frage = QDBusMessage::createMethodCall(kDienst, pfad, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
  frage << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage zustand = rufe(frage);
  if (zustand.type() == QDBusMessage::ErrorMessage) return gescheitert(zustand);
  const bool zu = zustand.arguments().value(0).value<QDBusVariant>().variant().toBool();
  if (zu) return {QKeychain::AccessDenied, QStringLiteral("Die Sammlung ist gesperrt"), {}};
  return geloescht;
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
    post([job = std::move(job), promise] {
      job([promise](JobOutcome outcome) { promise->set_value(std::move(outcome)); });
    });
    if (future.wait_for(wartezeit()) != std::future_status::ready) {
      return {QKeychain::OtherError, QStringLiteral("keine Antwort innerhalb der Wartezeit"), {}, true};
    }
    return future.get();
  }

  // Runs fn on the keychain thread, without waiting for it.
  void post(std::function<void()> fn) { QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection); }

  // An object of the keychain thread, for timers there.
  QObject* context() const { return context_; }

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

// Puts `stand` (followed by `rest`) in place at path, in one step.
bool writeStand(const std::string& path, const std::string& stand, bool onlyNew, const std::string& rest = {}) {
  const std::string tmp = path + "." + stand + ".neu";  // of this call alone
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string inhalt = stand + rest;
  const bool written = ::write(fd, inhalt.data(), inhalt.size()) == static_cast<ssize_t>(inhalt.size());
  ::close(fd);
  // link() keeps a stand another process made meanwhile; rename() replaces it.
  const bool placed = written && (onlyNew ? ::link(tmp.c_str(), path.c_str()) == 0 : ::rename(tmp.c_str(), path.c_str()) == 0);
  ::unlink(tmp.c_str());
  return placed;
}

// What a small file holds (up to 64 KiB); nothing when it cannot be opened
// (errno tells why).
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string inhalt;
  char buf[512];
  ssize_t n = 0;
  while (inhalt.size() < 65536 && (n = ::read(fd, buf, sizeof buf)) > 0)
    inhalt.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return inhalt;
}

// The stand now ("" when there is none and none can be made).
std::string currentStand() {
  const std::string path = standPath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto stand = readFile(path)) return *stand;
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
// away only a mark made before that call, and on the lines after it the
// account, so that a process started later can ask for the removal again.
std::string abgemeldetPraefix() { return settings::keychainService() + ".abgemeldet-"; }

std::string abgemeldetPath(const std::string& account) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(account), QCryptographicHash::Sha256).toHex();
  return settings::appGroupDirectory() + "/" + abgemeldetPraefix() + digest.toStdString();
}

// The mark's stand ("" when the account is not marked).
std::string abgemeldetStand(const std::string& account) {
  const auto inhalt = readFile(abgemeldetPath(account));
  if (!inhalt) return {};
  const std::string stand = inhalt->substr(0, inhalt->find('\n'));
  // A mark that cannot be read still marks.
  return stand.empty() ? std::string("?") : stand;
}

// Marks the account; the mark's stand.
std::string markiereAbgemeldet(const std::string& account) {
  std::error_code ignoriert;
  std::filesystem::create_directories(settings::appGroupDirectory(), ignoriert);
  const std::string stand = newStand();
  writeStand(abgemeldetPath(account), stand, false, "\n" + account);
  return stand;
}

// Takes the mark away when it is still the one of `stand`.
void vergissAbgemeldet(const std::string& account, const std::string& stand) {
  if (!stand.empty() && abgemeldetStand(account) == stand) ::unlink(abgemeldetPath(account).c_str());
}

// The accounts marked signed out (those whose mark names them).
std::vector<std::string> abgemeldeteKonten() {
  std::vector<std::string> konten;
  const std::string praefix = abgemeldetPraefix();
  std::error_code ec;
  for (const auto& eintrag : std::filesystem::directory_iterator(settings::appGroupDirectory(), ec)) {
    const std::string name = eintrag.path().filename().string();
    if (name.rfind(praefix, 0) != 0) continue;
    const auto inhalt = readFile(eintrag.path().string());
    if (!inhalt) continue;
    const auto zeile = inhalt->find('\n');
    if (zeile == std::string::npos) continue;
    std::string account = inhalt->substr(zeile + 1);
    // A file being written (".neu") or of another name is none.
    if (abgemeldetPath(account) == eintrag.path().string()) konten.push_back(std::move(account));
  }
  return konten;
}

// Held while a token is saved and while a removal is asked for again, in
// any process of the user: a removal asked again never reaches the keychain
// behind a sign-in's save and takes the new token. The lock of a file
// beside the stand; it goes when the last copy of the pointer goes.
class Sperre {
 public:
  explicit Sperre(int fd) : fd_(fd) {}
  ~Sperre() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;

 private:
  int fd_;
};

// The lock; nothing while another holds it. Without a shared folder there
// is no mark to guard: a Sperre that holds nothing.
std::shared_ptr<Sperre> versucheSperre() {
  const std::string path = settings::appGroupDirectory() + "/" + settings::keychainService() + ".schluesselbund-sperre";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::make_shared<Sperre>(-1);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<Sperre>(fd);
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

// ---- removals asked for again ----
//
// A removal that failed is asked for again by the process, after 1 s and
// then at doubling pauses up to 15 s, until it is done or the account is no
// longer marked (a token was saved for it since, or another process removed
// it). A keychain that does not answer holds each call for the bus's 25 s
// and answers the one under way as soon as it can again, or the next one
// comes 15 s later at the most. One that refused (it is locked, or the user
// turned its prompt down) is asked again only at the next start, not while
// it would refuse again or ask the user again. Keychain thread only.
constexpr std::chrono::milliseconds kErstePause = 1s;
constexpr std::chrono::milliseconds kLaengstePause = 15s;

bool abgelehnt(const JobOutcome& outcome) {
  return outcome.error == QKeychain::AccessDenied || outcome.error == QKeychain::AccessDeniedByUser;
}

std::map<std::string, std::chrono::milliseconds> nachzuholen;  // account -> its pause after the next failure

void frageEntfernenNach(const std::string& account);

void planeNachfrage(const std::string& account, std::chrono::milliseconds pause) {
  QTimer::singleShot(pause, keychainThread().context(), [account] { frageEntfernenNach(account); });
}

// Asks again for the account's removal after the pause, unless it is
// planned already.
void entfernenNachholen(const std::string& account, std::chrono::milliseconds pause) {
  if (nachzuholen.try_emplace(account, kErstePause).second) planeNachfrage(account, pause);
}

void frageEntfernenNach(const std::string& account) {
  const auto geplant = nachzuholen.find(account);
  if (geplant == nachzuholen.end()) return;
  auto sperre = versucheSperre();
  if (!sperre) {
    // A token is being saved: asked once that is done.
    planeNachfrage(account, 100ms);
    return;
  }
  const std::string stand = abgemeldetStand(account);
  if (stand.empty()) {
    nachzuholen.erase(geplant);
    return;
  }
  auto* job = new QKeychain::DeletePasswordJob(service());
  job->setKey(QString::fromStdString(account));
  startJob<QKeychain::DeletePasswordJob>(job, [account, stand, sperre](JobOutcome outcome) {
    if (entfernt(outcome)) outcome = nachgesehen(service(), QString::fromStdString(account), std::move(outcome));
    auto& pause = nachzuholen[account];
    if (entfernt(outcome)) {
      vergissAbgemeldet(account, stand);
      changed(account);
      // A sign-out since then left a mark of its own: that one is asked too.
      if (abgemeldetStand(account).empty()) {
        nachzuholen.erase(account);
      } else {
        pause = kErstePause;
        planeNachfrage(account, 0ms);
      }
      return;
    }
    qCInfo(schluesselbundLog()).noquote() << "Entfernen erneut gescheitert:" << outcome.message;
    if (abgelehnt(outcome)) {
      nachzuholen.erase(account);
      return;
    }
    planeNachfrage(account, pause);
    pause = std::min(pause * 2, kLaengstePause);
  });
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
  // Waits while another process asks for a removal again, which would
  // otherwise take the token saved here.
  const auto frist = std::chrono::steady_clock::now() + wartezeit();
  auto sperre = versucheSperre();
  while (!sperre) {
    if (std::chrono::steady_clock::now() >= frist) {
      throw fehlerAus({QKeychain::OtherError, QStringLiteral("ein erneut erbetenes Entfernen läuft noch"), {}, true},
                      KeychainFehler::Schritt::speichern);
    }
    std::this_thread::sleep_for(20ms);
    sperre = versucheSperre();
  }
  const QString key = QString::fromStdString(account);
  const QByteArray value = QByteArray::fromStdString(token);
  // A token saved supersedes a removal asked for before.
  const std::string abgemeldet = abgemeldetStand(account);
  // The lock is held until the keychain has answered, also when that comes
  // after this call gave up waiting.
  JobOutcome outcome = keychainThread().run([key, value, account, abgemeldet, sperre](auto done) {
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(key);
    job->setBinaryData(value);
    auto gespeichert = [account, abgemeldet, sperre, done = std::move(done)](JobOutcome outcome) {
      if (outcome.error == QKeychain::NoError) vergissAbgemeldet(account, abgemeldet);
      done(std::move(outcome));
    };
    startJob<QKeychain::WritePasswordJob>(job, std::move(gespeichert));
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
    // once the token is gone, every process reads the keychain again; a
    // failure is asked again.
    startJob<QKeychain::DeletePasswordJob>(job, [account, abgemeldet, done = std::move(done)](JobOutcome outcome) {
      if (entfernt(outcome)) outcome = nachgesehen(service(), QString::fromStdString(account), std::move(outcome));
      if (entfernt(outcome)) {
        vergissAbgemeldet(account, abgemeldet);
        changed(account);
      } else if (!abgelehnt(outcome)) {
        entfernenNachholen(account, kErstePause);
      }
      done(std::move(outcome));
    });
  });
  if (!entfernt(outcome)) throw fehlerAus(outcome, KeychainFehler::Schritt::entfernen);
}

void KeychainStore::entferneAbgemeldete() {
  auto konten = abgemeldeteKonten();
  if (konten.empty()) return;
  keychainThread().post([konten = std::move(konten)] {
    for (const auto& konto : konten) entfernenNachholen(konto, 0ms);
  });
}

}  // namespace varnelcore
