// Sign-out and the end of a session the server no longer accepts.
#include <QDir>
#include <QPixmap>
#include <QFile>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {

using Abmelden = FrischerServer;

// Creates the file on the server directly, not through the model, so the model learns of it only
// from the server.
void neueDatei(const std::string& name) {
  server().control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", name}, {"content", "x"}});
}

}  // namespace

TEST_F(Abmelden, EntferntWasDieAnmeldungGespeichertHatUndBehaeltDenServer) {
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  // The channel must be up before the file is created, or the change would not arrive as a live
  // one.
  ASSERT_TRUE(warteBis([&] { return s.isLive(); }));
  // A live change gives the channel a sequence number, so the stop inside
  // the sign-out writes the mark, which the sign-out must then remove.
  neueDatei("Neu.txt");
  const QString marke = liveMarkeSchluessel(basis());
  // The mark is stored before the sign-out, so its absence afterwards shows that it was removed.
  ASSERT_TRUE(warteBis([&] { return intern(s).leseEinstellung(marke).isValid(); }));
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  // This total, the cached file and the thumbnail are planted: without them the checks for zero
  // and empty below would pass even if signOut() cleared nothing.
  intern(s).setSearchTotal(12);
  QDir().mkpath(cacheOrdner() + QStringLiteral("/7-v1"));
  QFile(cacheOrdner() + QStringLiteral("/7-v1/a.txt")).open(QIODevice::WriteOnly);
  ThumbnailCache::shared().put({7, 1}, QPixmap(2, 2));

  s.signOut();
  // From here to the keychain wait no event loop runs, so everything checked must have been
  // cleared before signOut() returned.
  EXPECT_FALSE(s.client());
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.sitzungBestaetigt());
  EXPECT_TRUE(s.files().empty());
  EXPECT_TRUE(s.folders().empty());
  EXPECT_EQ(s.searchTotal(), 0);
  EXPECT_FALSE(s.quota());
  EXPECT_FALSE(s.serverInfo());
  EXPECT_FALSE(s.capabilities());
  EXPECT_FALSE(s.isLive());
  EXPECT_FALSE(s.wsBridge());
  EXPECT_FALSE(s.liveAngeboten());
  EXPECT_EQ(s.netzMonitor(), nullptr);
  EXPECT_EQ(s.baseURL(), basis());
  EXPECT_FALSE(intern(s).leseEinstellung(marke).isValid());
  EXPECT_FALSE(intern(s).leseEinstellung(QString::fromLatin1(kLetzterServer)).isValid());
  EXPECT_FALSE(QDir(cacheOrdner()).exists());
  EXPECT_TRUE(ThumbnailCache::shared().bilder().isEmpty());
  EXPECT_TRUE(ThumbnailCache::shared().reihenfolge().isEmpty());
  // The keychain entry and the server's logout are handled in the background and have to be waited
  // for.
  schluesselbundFertig(s);
  EXPECT_FALSE(schluessel(basis()));
  EXPECT_TRUE(warteBis([&] { return anfragen("auth_logout") == 1; }));
  ASSERT_TRUE(ruhig(s));
  EXPECT_FALSE(s.errorMessage());
}

TEST_F(Abmelden, EinFehlgeschlagenesServerAbmeldenSagtDasTokenBleibtGueltig) {
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  server().inject_fault(Fault::status("auth_logout", 500).error("Nicht jetzt"));
  s.signOut();
  // The local sign-out does not wait for the server; its failure arrives later, with the server's
  // text set into the message.
  EXPECT_FALSE(s.isLoggedIn());
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_EQ(*s.errorMessage(), QStringLiteral("Am Server abgemeldet? Nein: Nicht jetzt Das Token bleibt gültig, bis es "
                                              "in den Sitzungen widerrufen wird."));
}

TEST_F(Abmelden, EinAbgelehntesTokenBeendetEineBestaetigteSitzungUndBehaeltDenEintrag) {
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  // The login stores its token through the keychain's own pool; reading earlier could find no
  // entry.
  schluesselbundFertig(s);
  const auto token = schluessel(basis());
  ASSERT_TRUE(token);
  // Taken before the rejection, to compare with the list that must survive it.
  const auto dateien = s.files();
  server().control("POST", "/tokens/expire", {{"token", *token}});
  // This listing is the first request to carry the expired token, and its rejection ends the
  // session.
  fertig(s.reloadFolder(0));
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.client());
  EXPECT_FALSE(s.wsBridge());
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Die Anmeldung gilt nicht mehr. Bitte neu anmelden."));
  ASSERT_TRUE(s.letzterFehler());
  // Unlike a failed probe at start, this also leaves the typed error.
  EXPECT_EQ(s.letzterFehler()->kind, varnelcore::FfiError::Kind::Unauthorized);
  EXPECT_EQ(s.files(), dateien);  // the data stay in the fields
  schluesselbundFertig(s);
  // Unlike a rejection during restore(), the end of a confirmed session leaves both the keychain
  // entry and the last server stored.
  EXPECT_EQ(schluessel(basis()), token);
  EXPECT_EQ(intern(s).leseEinstellung(QString::fromLatin1(kLetzterServer)).toString(), basis());
  EXPECT_FALSE(s.isBusy());
}

TEST_F(Abmelden, EineAnmeldungDirektNachDerAbmeldungBehaeltIhrGespeichertesToken) {
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  s.signOut();  // its keychain delete is queued, not done
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  // Waits for the first delete and both saves. A delete that ran after the second save would leave
  // no entry here.
  schluesselbundFertig(s);
  const auto gespeichert = schluessel(basis());
  ASSERT_TRUE(gespeichert);
  const auto logins = anfragenListe("auth_login");
  // Two logins show that the second sign-in got a token of its own from the server.
  ASSERT_EQ(logins.size(), 2u);
  // The item is the second sign-in's token: it works, the first one was revoked.
  varnelcore::FfiClient c(basis().toStdString());
  c.setToken(*gespeichert);
  EXPECT_NO_THROW(c.getQuota());
  EXPECT_EQ(intern(s).leseEinstellung(QString::fromLatin1(kLetzterServer)).toString(), basis());
}
