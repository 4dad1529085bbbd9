// The session's change tests, the brand accent, sort keys, and where a job's
// result arrives.
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using vqtest::fertig;

namespace {

// Builds what the server says about itself, with only the company name and the primary colour of
// the light and dark scheme filled in; nullopt leaves a colour unset.
varnelcore::FfiDiscovery marke(const std::string& firma, std::optional<std::string> hell,
                               std::optional<std::string> dunkel) {
  varnelcore::FfiDiscovery d;
  d.system = "VARNEL";
  d.company_name = firma;
  d.colors_light.primary = std::move(hell);
  d.colors_dark.primary = std::move(dunkel);
  return d;
}

// The company name as stored in the settings; an invalid QVariant means there is no entry, which
// is not the same as an empty name.
QVariant firma(SessionModel& s) { return intern(s).leseEinstellung(QString::fromLatin1(kLetzteFirma)); }

}  // namespace

TEST(Sitzungszustand, AenderungsPruefungenMeldenNurBeiAenderungAusserDenImmerFeldern) {
  SessionModel s(vqtest::testUmgebung());
  QSignalSpy base(&s, &SessionModel::baseURLChanged);
  // This is the value a new session starts with, so setting it is no change.
  intern(s).setBaseURL(QStringLiteral("https://"));
  EXPECT_EQ(base.count(), 0);
  intern(s).setBaseURL(QStringLiteral("https://x"));
  EXPECT_EQ(base.count(), 1);

  QSignalSpy hinweis(&s, &SessionModel::hinweisChanged);
  Hinweis h(QStringLiteral("eins"));
  intern(s).setHinweis(h);
  // The copy keeps the id of h. Hints are compared by id: the new text is stored without a signal,
  // while a newly made hint with that same text signals.
  Hinweis gleicheId = h;
  gleicheId.text = QStringLiteral("zwei");
  intern(s).setHinweis(gleicheId);
  EXPECT_EQ(hinweis.count(), 1);
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("zwei"));  // stored all the same
  intern(s).setHinweis(Hinweis(QStringLiteral("zwei")));
  EXPECT_EQ(hinweis.count(), 2);

  QSignalSpy quota(&s, &SessionModel::quotaChanged);
  varnelcore::UserQuota q{10, 100, 10.0};
  intern(s).setQuota(q);
  // An equal quota is no change, so two calls give one signal. With NaN as the percentage both
  // further calls signal: 1 + 2 = 3.
  intern(s).setQuota(q);
  EXPECT_EQ(quota.count(), 1);
  q.percent = std::nan("");
  intern(s).setQuota(q);
  intern(s).setQuota(q);
  EXPECT_EQ(quota.count(), 3);  // not a number never equals itself

  QSignalSpy client(&s, &SessionModel::clientChanged);
  // The client is never called; the case only needs a pointer that is not null.
  auto c = std::make_shared<varnelcore::FfiClient>(varnelcore::FfiClient::NoPointer{});
  intern(s).setClient(c);
  // The client signals on every set, whether the pointer is the same, new or null again: four
  // calls, four signals.
  intern(s).setClient(c);
  intern(s).setClient(nullptr);
  intern(s).setClient(nullptr);
  EXPECT_EQ(client.count(), 4);

  QSignalSpy zugang(&s, &SessionModel::zugangChanged);
  // Signals as well, although a new session is given nothing here.
  intern(s).setZugang(std::nullopt);
  EXPECT_EQ(zugang.count(), 1);

  QSignalSpy files(&s, &SessionModel::filesChanged);
  varnelcore::FileItem f;
  f.id = 7;
  Liste<varnelcore::FileItem> liste(std::vector<varnelcore::FileItem>{f});
  intern(s).setFiles(liste);
  intern(s).setFiles(liste);                                                  // the same stored list
  // Lists are compared by their elements, so a separate list with an equal item does not signal.
  // Three sets give one signal, and the changed name below gives the second.
  intern(s).setFiles(Liste<varnelcore::FileItem>(std::vector<varnelcore::FileItem>{f}));  // equal elements
  EXPECT_EQ(files.count(), 1);
  f.name = "anders";
  intern(s).setFiles(Liste<varnelcore::FileItem>(std::vector<varnelcore::FileItem>{f}));
  EXPECT_EQ(files.count(), 2);

  QSignalSpy optional(&s, &SessionModel::liveAngebotenChanged);
  intern(s).setLiveAngeboten(false);
  // Not known and not offered are different values: nullopt to false and false to nullopt each
  // signal, nullopt to nullopt does not, which makes two.
  intern(s).setLiveAngeboten(std::nullopt);
  intern(s).setLiveAngeboten(std::nullopt);
  EXPECT_EQ(optional.count(), 2);
}

TEST(Sitzungszustand, ServerInfoMerktSichDieFirmaAuchUnveraendert) {
  SessionModel s(vqtest::testUmgebung());
  QSignalSpy info(&s, &SessionModel::serverInfoChanged);
  const auto d = marke("Testhaus", "#112233", std::nullopt);
  intern(s).setServerInfo(d);
  EXPECT_EQ(firma(s).toString(), QStringLiteral("Testhaus"));
  // Removes the entry behind the model's back, so that its return shows a write even though the
  // info is equal and the signal count stays at 1.
  intern(s).schreibeEinstellung(QString::fromLatin1(kLetzteFirma), std::nullopt);
  intern(s).setServerInfo(d);
  EXPECT_EQ(info.count(), 1);
  EXPECT_EQ(firma(s).toString(), QStringLiteral("Testhaus"));  // written again without a change
  intern(s).setServerInfo(std::nullopt);
  EXPECT_EQ(firma(s).toString(), QStringLiteral("Testhaus"));  // nothing leaves the name alone
  // An empty company name removes the entry, whereas nullopt above left it.
  intern(s).setServerInfo(marke("", std::nullopt, std::nullopt));
  EXPECT_FALSE(firma(s).isValid());
}

TEST(Sitzungszustand, SortierschluesselAusIhrenGenauenRohwerten) {
  // Raw values are matched exactly: a capital letter is enough to find no key.
  EXPECT_FALSE(SessionModel::sortierungAus(QStringLiteral("Name")));
  EXPECT_FALSE(SessionModel::sortierungAus(QString()));
  EXPECT_EQ(SessionModel::sortierungAus(QStringLiteral("mime_type")), SessionModel::Sortierung::mime_type);
  // Each key must come back from its own raw value, so a key listed without a matching one fails
  // here.
  for (auto k : SessionModel::alleSortierungen())
    EXPECT_EQ(SessionModel::sortierungAus(SessionModel::rohwert(k)), k);
  // What a new session starts with: by name, ascending, and only the scheme as its address.
  SessionModel s(vqtest::testUmgebung());
  EXPECT_EQ(s.sortierung(), SessionModel::Sortierung::name);
  EXPECT_TRUE(s.sortAufsteigend());
  EXPECT_EQ(s.baseURL(), QStringLiteral("https://"));
}

TEST(Sitzungszustand, AufgabenLaufenImGuiThreadWeiterUndBehaltenIhreAusnahmen) {
  SessionModel s(vqtest::testUmgebung());
  QThread* gui = QThread::currentThread();
  // The lambda is a coroutine that reads its captures through the closure object, so it is kept in
  // a variable that lives until the task is done.
  auto lauf = [&]() -> QCoro::Task<bool> {
    QThread* arbeiter = nullptr;
    auto eins = imPool(intern(s).pool(), Vorrang::normal, [&arbeiter] {
      arbeiter = QThread::currentThread();
      return 5;
    });
    auto a = co_await eins;
    // The job ran on another thread, the code after co_await runs on the GUI thread again, and the
    // value came through.
    const bool zurueck = QThread::currentThread() == gui && arbeiter != gui && a.ok() && a.wert() == 5;
    // What a job throws does not leave co_await; it comes back as a failed result. A standard
    // exception keeps its text and has no core error, an FfiError keeps its kind.
    auto zwei = imPool(intern(s).pool(), Vorrang::normal, []() -> int { throw std::runtime_error("kaputt"); });
    auto b = co_await zwei;
    auto drei = imPool(intern(s).pool(), Vorrang::normal,
                             [] { throw varnelcore::FfiError(varnelcore::FfiError::Kind::NotFound); });
    auto c = co_await drei;
    // The thread is checked again, since a failed job must also resume on the GUI thread.
    co_return zurueck && QThread::currentThread() == gui && !b.ok() && b.fehler().beschreibung == "kaputt" &&
        !b.fehler().ffi && !c.ok() && c.fehler().istKern(varnelcore::FfiError::Kind::NotFound);
  };
  EXPECT_TRUE(fertig(lauf()));
}

TEST(Sitzungszustand, DerSystemMonitorMeldetEinmalBaldNachDemStartUndNachDemAbbruchNichts) {
  auto monitor = systemNetzMonitor();
  int meldungen = 0;
  monitor->start([&](bool) { ++meldungen; });
  // No event loop has run yet, so a report counted here could only come from a call made inside
  // start().
  EXPECT_EQ(meldungen, 0);  // never from inside start
  // At least one, as a change of the network may add further reports.
  ASSERT_TRUE(vqtest::warteBis([&] { return meldungen >= 1; }, 2000));
  monitor->cancel();
  const int bisher = meldungen;
  // Keeps the event loop running, so that a report still queued at the cancel would get its chance
  // to arrive.
  QTest::qWait(100);
  EXPECT_EQ(meldungen, bisher);
}
