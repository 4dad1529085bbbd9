// bench_browser: the folder browser over a folder of 100,000 files on the
// test server, offscreen. Prints `name ours reference ratio` (medians of 3 runs; VQ_BENCH_LAEUFE sets another number):
//   browser_open_100k_tiles_vs_listing  reloadFolder to the first painted viewport (tiles) against the
//                                       bare listing pages                               target >= 0.75
//   browser_open_100k_list_vs_listing   the same with the list                           target >= 0.75
//   browser_scroll_100k_stall           50 ms against the longest GUI gap while the listing
//                                       publishes and the view pages through all tiles   target >= 1
//   browser_search_typing_stall         50 ms against the longest GUI gap while "Datei" is typed
//                                       at 80 ms per key                                 target >= 1
//   browser_live_insert_100k_vs_reset   one new file by a live change, from the session's publication
//                                       to the painted viewport, against the same view given a fresh
//                                       model of the same listing (a reset)              target >= 0.5
//                                       (both sides pay the same full paint of the viewport, so the
//                                       ratio stays near 1 however cheap the insertion itself is)
//                                       (both paint after the view's pending layout: before it, the
//                                       viewport of a list view that just had rows inserted is empty)
//   browser_first_rows_100k_vs_page     opening a second 100,000-file folder to its first painted rows,
//                                       against one bare page fetch of it                target >= 0.3
#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "fixture/test_server.h"
#include "app_bench.h"
#include "measure.h"

namespace {

constexpr int kDateien = 100'000;
constexpr qint64 kBilder = 104;  // the second large folder

bool warte(const std::function<bool()>& b, int ms) { return QTest::qWaitFor(b, ms); }

// The longest gap of a 1 ms timer on the GUI thread while `arbeit` runs.
struct Herzschlag {
  QElapsedTimer uhr;
  qint64 letzter = -1, groesste = 0;
  QTimer takt;
  Herzschlag() {
    takt.setTimerType(Qt::PreciseTimer);
    takt.setInterval(1);
    QObject::connect(&takt, &QTimer::timeout, [this] {
      const qint64 jetzt = uhr.nsecsElapsed();
      if (letzter >= 0) groesste = std::max(groesste, jetzt - letzter);
      letzter = jetzt;
    });
    uhr.start();
    takt.start();
  }
  double ms() const { return static_cast<double>(groesste) / 1e6; }
};

// From the reload to the first paint of the page's viewport with rows.
double oeffnen(vqkit::SessionModel& s, vqkit::OrdnerSeite& seite) {
  [](vqkit::SessionModel& s) -> QCoro::Task<> {
    auto t = s.reloadFolder(100);  // away first, so the root is listed anew
    co_await t;
  }(s);
  warte([&] { return s.currentFolderId() == 100 && !s.isBusy(); }, 60'000);
  QElapsedTimer t;
  t.start();
  [](vqkit::SessionModel& s) -> QCoro::Task<> {
    auto l = s.reloadFolder(0);
    co_await l;
  }(s);
  // The whole folder: the first page alone shows before it.
  if (!warte([&] { return s.currentFolderId() == 0 && !s.nurErsteSeite() && seite.modell()->rowCount() >= kDateien; },
             120'000))
    throw std::runtime_error("the folder did not open");
  seite.ansicht()->viewport()->repaint();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Paints the view's viewport as the user sees it next: a view that has a
// layout pending (after an insertion, a reset) shows no rows before it.
void zeigen(QListView& ansicht) {
  ansicht.indexAt(QPoint(0, 0));  // carries out the pending layout
  ansicht.viewport()->repaint();
}

// Runs the event loop until `bis` holds after one of the model's changes.
bool warteAufModell(QAbstractItemModel* m, const std::function<bool()>& bis, int ms) {
  if (bis()) return true;
  QEventLoop schleife;
  auto pruefen = [&] {
    if (bis()) schleife.quit();
  };
  const auto a = QObject::connect(m, &QAbstractItemModel::rowsInserted, &schleife, pruefen);
  const auto b = QObject::connect(m, &QAbstractItemModel::modelReset, &schleife, pruefen);
  QTimer::singleShot(ms, &schleife, &QEventLoop::quit);
  schleife.exec();
  QObject::disconnect(a);
  QObject::disconnect(b);
  return bis();
}

// One new file in the shown folder by a live change: from the session's
// publication of the new listing to the painted viewport with its row.
double liveEinfuegen(vq::testing::TestServer& server, vqkit::SessionModel& s, vqkit::OrdnerSeite& seite, int nr) {
  seite.ansicht()->scrollToTop();
  zeigen(*seite.ansicht());
  auto* m = seite.modell();
  const int vorher = m->rowCount();
  QElapsedTimer uhr;
  const auto v = QObject::connect(&s, &vqkit::SessionModel::filesChanged, [&] {
    if (!uhr.isValid()) uhr.start();
  });
  server.control("POST", "/files",
                 {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "Anfang " + std::to_string(nr) + ".txt"},
                  {"content", "x"}});
  vqkit::intern(s).handleLiveChange();
  if (!warteAufModell(m, [&] { return m->rowCount() > vorher; }, 60'000))
    throw std::runtime_error("the new file did not show");
  zeigen(*seite.ansicht());
  const double ms = static_cast<double>(uhr.nsecsElapsed()) / 1e6;
  QObject::disconnect(v);
  warte([&] { return !s.isBusy(); }, 60'000);
  return ms;
}

// The same listing shown anew: the view given a fresh model of it, to the
// painted viewport (what a reset of the page's model costs).
double zuruecksetzen(vqkit::SessionModel& s, vqkit::OrdnerSeite& seite) {
  seite.ansicht()->scrollToTop();
  zeigen(*seite.ansicht());
  auto* frisch = new vqkit::OrdnerInhaltModel(&s, 0);
  QElapsedTimer uhr;
  uhr.start();
  seite.ansicht()->setModel(frisch);
  zeigen(*seite.ansicht());
  const double ms = static_cast<double>(uhr.nsecsElapsed()) / 1e6;
  seite.ansicht()->setModel(seite.modell());
  delete frisch;
  QApplication::processEvents();
  return ms;
}

// Opening the second large folder as a new page, to its first painted rows;
// then back to the root once the whole folder is in.
double ersteZeilen(vqkit::BrowserView& browser, vqkit::SessionModel& s) {
  QElapsedTimer uhr;
  uhr.start();
  browser.zustand()->oeffnen(vqkit::Ort::ordner({kBilder, QStringLiteral("Bilder")}));
  auto* seite = qobject_cast<vqkit::OrdnerSeite*>(browser.oben());
  if (!seite || !warteAufModell(seite->modell(), [&] { return seite->modell()->rowCount() > 0; }, 120'000))
    throw std::runtime_error("the second folder did not show");
  zeigen(*seite->ansicht());
  const double ms = static_cast<double>(uhr.nsecsElapsed()) / 1e6;
  if (!warte([&] { return seite->modell()->rowCount() >= kDateien && !s.isBusy(); }, 120'000))
    throw std::runtime_error("the second folder did not load");
  browser.zurueck();
  if (!warte([&] { return s.currentFolderId() == 0 && !s.isBusy() && s.files().size() >= kDateien; }, 120'000))
    throw std::runtime_error("the root did not load again");
  return ms;
}

// One page of the second folder by the bare core, on a warm connection.
double eineSeite(const std::string& base, const std::string& token) {
  varnelcore::FfiClient client(base);
  client.setToken(token);
  client.listFolder(kBilder, 500, 0, "name", "ASC");
  QElapsedTimer t;
  t.start();
  auto seite = client.listFolder(kBilder, 500, 0, "name", "ASC");
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (seite.files.size() != 500) throw std::runtime_error("bare page incomplete");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir heim;
  vq::bench::isolate_home(heim);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  vq::bench::use_memory_tmpdir();
  QApplication app(argc, argv);
  try {
    auto server = vq::testing::TestServer::start({});
    server->control("POST", "/files",
                    {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "Datei {n}.txt"},
                     {"content", "x"}, {"count", kDateien}});
    server->control("POST", "/files",
                    {{"owner", "anna@quillbank.test"}, {"folder_id", kBilder}, {"name", "Bild {n}.txt"},
                     {"content", "x"}, {"count", kDateien}});
    const std::string token = server->token_for("anna@quillbank.test", "anna-passwort");

    vqkit::SessionUmgebung umgebung;
    umgebung.netzMonitor = [] { return std::unique_ptr<vqkit::NetzMonitor>(); };
    vqkit::SessionModel session(umgebung);
    session.connectWithToken(QString::fromStdString(server->base_url()), QString::fromStdString(token));
    if (!warte([&] { return session.sitzungBestaetigt() && session.files().size() >= kDateien; }, 120'000))
      throw std::runtime_error("the session did not come up");
    warte([&] { return !session.isBusy(); }, 10'000);
    std::fprintf(stderr, "signed in, %zu files\n", session.files().size());

    vqkit::BrowserView browser(&session, false, {});
    browser.resize(1000, 800);
    browser.show();
    auto* seite = qobject_cast<vqkit::OrdnerSeite*>(browser.oben());

    std::vector<double> listen, kacheln, liste, stau, tippen, einfuegen, reset, erste, seite1;
    const int laeufe = qEnvironmentVariableIntValue("VQ_BENCH_LAEUFE") > 0 ? qEnvironmentVariableIntValue("VQ_BENCH_LAEUFE") : 3;
    for (int lauf = 0; lauf < laeufe; ++lauf) {
      listen.push_back(vq::bench::bare_listing_ms(server->base_url(), token, 0, kDateien));
      vqkit::AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
      kacheln.push_back(oeffnen(session, *seite));
      std::fprintf(stderr, "tiles %.0f ms (listing %.0f ms)\n", kacheln.back(), listen.back());
      vqkit::AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
      liste.push_back(oeffnen(session, *seite));

      // Paging through all tiles while a listing publishes.
      vqkit::AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
      {
        Herzschlag h;
        [](vqkit::SessionModel& s) -> QCoro::Task<> {
          auto l = s.reloadFolder(0);
          co_await l;
        }(session);
        QScrollBar* bar = seite->ansicht()->verticalScrollBar();
        const int schritt = std::max(1, seite->ansicht()->viewport()->height());
        for (int y = 0; y <= bar->maximum(); y += schritt * 25) {
          bar->setValue(y);
          QApplication::processEvents();
        }
        warte([&] { return !session.isBusy(); }, 60'000);
        stau.push_back(h.ms());
        std::fprintf(stderr, "scroll stall %.1f ms\n", stau.back());
      }
      // Typing "Datei" at 80 ms a key.
      {
        Herzschlag h;
        QString text;
        for (QChar c : QStringLiteral("Datei")) {
          text += c;
          browser.zustand()->setSuche(text);
          QTest::qWait(80);
        }
        warte([&] { return session.searchQuery() == QStringLiteral("Datei") && !session.isBusy(); }, 30'000);
        QTest::qWait(100);
        tippen.push_back(h.ms());
        browser.zustand()->sucheBeenden();
      }
      // One new file by a live change against a reset, in the list.
      vqkit::AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
      warte([&] { return !session.isBusy(); }, 60'000);
      reset.push_back(zuruecksetzen(session, *seite));
      einfuegen.push_back(liveEinfuegen(*server, session, *seite, lauf));
      std::fprintf(stderr, "live insert %.2f ms, reset %.2f ms\n", einfuegen.back(), reset.back());
      // The first rows of the second large folder against one page.
      seite1.push_back(eineSeite(server->base_url(), token));
      erste.push_back(ersteZeilen(browser, session));
      std::fprintf(stderr, "first rows %.1f ms, one page %.1f ms\n", erste.back(), seite1.back());
    }
    const double l = vq::bench::median(listen);
    vq::bench::print_figure("browser_open_100k_tiles_vs_listing", vq::bench::median(kacheln), l, l / vq::bench::median(kacheln));
    vq::bench::print_figure("browser_open_100k_list_vs_listing", vq::bench::median(liste), l, l / vq::bench::median(liste));
    vq::bench::print_figure("browser_scroll_100k_stall", vq::bench::median(stau), 50.0, 50.0 / vq::bench::median(stau));
    vq::bench::print_figure("browser_search_typing_stall", vq::bench::median(tippen), 50.0, 50.0 / vq::bench::median(tippen));
    const double e = vq::bench::median(einfuegen), r = vq::bench::median(reset);
    vq::bench::print_figure("browser_live_insert_100k_vs_reset", e, r, r / e);
    const double z = vq::bench::median(erste), p = vq::bench::median(seite1);
    vq::bench::print_figure("browser_first_rows_100k_vs_page", z, p, p / z);
    std::fflush(nullptr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_browser: %s\n", e.what());
    return 1;
  }
}
