// Signing out while the keyring does not answer (its daemon stopped, as a
// keyring waiting for its password keeps a call waiting): the user learns
// in German that the token is still there, no host goes on with it, and
// once the keyring answers the removal goes through, also when the call
// gave up waiting or the app that asked has ended. Likewise while its
// collection is locked: the removal waits for the next start. Stops or
// locks its keyring, so each case runs in a keyring of its own (see
// CMakeLists.txt).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "VarnelCore/keychain_store.h"
#include "VarnelCore/settings.h"
#include "test_umgebung.h"
#include "vq_build_paths.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// The process that serves the Secret Service on this session's bus: the
// keyring daemon this test's keyring runs in.
pid_t schluesselbundDienst() {
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"),
              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
               QStringLiteral("org.freedesktop.secrets")});
  if (!gdbus.waitForFinished(10'000) || gdbus.exitCode() != 0) return 0;
  // "(uint32 1234,)"
  const QString antwort = QString::fromUtf8(gdbus.readAllStandardOutput());
  const qsizetype leer = antwort.indexOf(u' ');
  return static_cast<pid_t>(antwort.mid(leer + 1, antwort.indexOf(u',') - leer - 1).toInt());
}

// Keeps the keyring's daemon stopped while it lives.
class Angehalten {
 public:
  explicit Angehalten(pid_t dienst) : dienst_(dienst) { ::kill(dienst_, SIGSTOP); }
  ~Angehalten() { ::kill(dienst_, SIGCONT); }
  Angehalten(const Angehalten&) = delete;
  Angehalten& operator=(const Angehalten&) = delete;

 private:
  pid_t dienst_;
};

// Whether another process gets the token: one sharing this session's
// folder (a file-manager host), or one with a folder of its own, which
// reads what the keyring holds.
bool hostBekommtToken() {
  return std::system((std::string(VQ_TOKEN_LESER) + " '" + basis().toStdString() + "'").c_str()) == 0;
}
bool schluesselbundHaeltToken() {
  const std::string anderer = std::string(std::getenv("HOME")) + "/anderer-ordner";  // the private home
  return std::system(("VQ_APP_GROUP_DIR='" + anderer + "' " + VQ_TOKEN_LESER + " '" + basis().toStdString() + "'")
                         .c_str()) == 0;
}

// Whether an account is marked signed out beside the shared settings.
bool abgemeldetMarkiert() {
  const std::string praefix = varnelcore::settings::keychainService() + ".abgemeldet-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(varnelcore::settings::appGroupDirectory(), ec))
    if (e.path().filename().string().rfind(praefix, 0) == 0) return true;
  return false;
}

// The secret the keyring daemon is handed to open a collection without a
// prompt (the Secret Service's Secret struct, sent in a plain session).
struct Geheimnis {
  QDBusObjectPath sitzung;
  QByteArray parameter;
  QByteArray wert;
  QString art;
};

QDBusArgument& operator<<(QDBusArgument& a, const Geheimnis& g) {
  a.beginStructure();
  a << g.sitzung << g.parameter << g.wert << g.art;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, Geheimnis& g) {
  a.beginStructure();
  a >> g.sitzung >> g.parameter >> g.wert >> g.art;
  a.endStructure();
  return a;
}

const QString kSammlung = QStringLiteral("/org/freedesktop/secrets/collection/login");

QDBusMessage geheimnisRuf(const QString& pfad, const QString& schnittstelle, const QString& methode) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), pfad, schnittstelle, methode);
}

bool sammlungGesperrt() {
  auto frage = geheimnisRuf(kSammlung, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  frage << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const auto antwort = QDBusConnection::sessionBus().call(frage);
  return antwort.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// Locks the keyring's collection as a user or a screen lock would.
void sammlungSperren() {
  auto ruf = geheimnisRuf(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                          QStringLiteral("Lock"));
  ruf << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kSammlung)});
  const auto antwort = QDBusConnection::sessionBus().call(ruf);
  ASSERT_NE(antwort.type(), QDBusMessage::ErrorMessage) << antwort.errorMessage().toStdString();
  ASSERT_TRUE(sammlungGesperrt());
}

// Opens it again with its password (scripts/with-keyring gives the daemon
// an empty line), through the daemon's own interface for that, which asks
// nobody.
void sammlungOeffnen() {
  qDBusRegisterMetaType<Geheimnis>();
  auto bus = QDBusConnection::sessionBus();
  auto sitzung = geheimnisRuf(QStringLiteral("/org/freedesktop/secrets"),
                              QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
  sitzung << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
  const auto offen = bus.call(sitzung);
  ASSERT_EQ(offen.arguments().size(), 2) << offen.errorMessage().toStdString();
  const auto pfad = offen.arguments()[1].value<QDBusObjectPath>();
  auto ruf = geheimnisRuf(QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                          QStringLiteral("UnlockWithMasterPassword"));
  ruf << QVariant::fromValue(QDBusObjectPath(kSammlung))
      << QVariant::fromValue(Geheimnis{pfad, {}, QByteArrayLiteral("\n"), QStringLiteral("text/plain")});
  const auto antwort = bus.call(ruf);
  ASSERT_NE(antwort.type(), QDBusMessage::ErrorMessage) << antwort.errorMessage().toStdString();
  ASSERT_FALSE(sammlungGesperrt());
}

const QString kNachgeholt = QStringLiteral(
    "Abgemeldet. Der Schlüsselbund hat die Anmeldung nicht entfernt: Er hat nicht rechtzeitig geantwortet. Der "
    "Dateimanager verwendet sie nicht mehr; das Entfernen wird nachgeholt.");

}  // namespace

TEST(SchluesselbundOhneAntwort, AbmeldenSagtEsUndKeinHostBehaeltDasToken) {
  server().reset();
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  schluesselbundFertig(s);
  ASSERT_TRUE(hostBekommtToken());
  const pid_t dienst = schluesselbundDienst();
  ASSERT_GT(dienst, 0);
  varnelcore::KeychainStore::setWartezeit(std::chrono::seconds(2));
  {
    Angehalten halt(dienst);
    s.signOut();
    ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }, 20'000));
    EXPECT_EQ(*s.errorMessage(), kNachgeholt);
    EXPECT_FALSE(hostBekommtToken());
  }
  // Answering again, the keyring carries out the removal it was asked for.
  EXPECT_TRUE(warteBis([] { return !schluesselbundHaeltToken(); }, 20'000));
  EXPECT_FALSE(hostBekommtToken());
  EXPECT_FALSE(s.isLoggedIn());
}

// The store waits longer than the bus does: the keyring's own call fails
// (after the bus's 25 s), and nothing answers that call any more.
TEST(SchluesselbundOhneAntwort, AbmeldenNachDerWartezeitDesBussesWirdNachgeholt) {
  server().reset();
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  schluesselbundFertig(s);
  const pid_t dienst = schluesselbundDienst();
  ASSERT_GT(dienst, 0);
  {
    Angehalten halt(dienst);
    s.signOut();
    ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }, 60'000));
    EXPECT_EQ(*s.errorMessage(), kNachgeholt);
    EXPECT_TRUE(abgemeldetMarkiert());
  }
  EXPECT_TRUE(warteBis([] { return !schluesselbundHaeltToken(); }, 20'000));
  EXPECT_TRUE(warteBis([] { return !abgemeldetMarkiert(); }, 5'000));
  EXPECT_FALSE(hostBekommtToken());
}

// An app quit while its sign-out waited for the keyring: its next start
// has the removal asked again.
TEST(SchluesselbundOhneAntwort, DerNaechsteStartHoltDasEntfernenNach) {
  server().reset();
  {
    SessionModel s(testUmgebung());
    anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
    schluesselbundFertig(s);
  }
  const pid_t dienst = schluesselbundDienst();
  ASSERT_GT(dienst, 0);
  {
    Angehalten halt(dienst);
    ASSERT_EQ(std::system((std::string(VQ_ABMELDER) + " '" + basis().toStdString() + "'").c_str()), 0);
  }
  ASSERT_TRUE(schluesselbundHaeltToken());
  ASSERT_TRUE(abgemeldetMarkiert());
  EXPECT_FALSE(hostBekommtToken());

  SessionModel s(testUmgebung());
  s.restore();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_TRUE(warteBis([] { return !schluesselbundHaeltToken(); }, 20'000));
  EXPECT_TRUE(warteBis([] { return !abgemeldetMarkiert(); }, 5'000));
  EXPECT_FALSE(hostBekommtToken());
}

// Signing out while the keyring's collection is locked: the keyring removes
// nothing, and the user learns so; the mark keeps every process from the
// token, also once the collection is open again, until the next start has
// the removal asked again. That start sends the server nothing with it.
TEST(SchluesselbundGesperrt, AbmeldenSagtEsUndDerNaechsteStartHoltEsNach) {
  server().reset();
  {
    SessionModel s(testUmgebung());
    anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
    schluesselbundFertig(s);
    ASSERT_TRUE(hostBekommtToken());
    sammlungSperren();
    s.signOut();
    EXPECT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }, 20'000));
    EXPECT_EQ(s.errorMessage(),
              QStringLiteral("Abgemeldet. Der Schlüsselbund hat die Anmeldung nicht entfernt: Er ist gesperrt oder "
                             "verweigert den Zugriff. Der Dateimanager verwendet sie nicht mehr; das Entfernen wird "
                             "nachgeholt."));
    EXPECT_TRUE(abgemeldetMarkiert());
    EXPECT_FALSE(hostBekommtToken());
    sammlungOeffnen();
    // Open again, the keyring still holds the token; no process takes it.
    EXPECT_TRUE(schluesselbundHaeltToken());
    EXPECT_TRUE(abgemeldetMarkiert());
    EXPECT_FALSE(hostBekommtToken());
  }
  server().clear_requests();
  SessionModel s(testUmgebung());
  s.restore();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_TRUE(warteBis([] { return !schluesselbundHaeltToken(); }, 20'000));
  EXPECT_TRUE(warteBis([] { return !abgemeldetMarkiert(); }, 5'000));
  EXPECT_FALSE(hostBekommtToken());
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_EQ(anfragen("quota"), 0);
}
