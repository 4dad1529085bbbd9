// bench_browser: the folder browser over a folder of 100,000 files on the
// test server, offscreen. Prints `name ours reference ratio` (medians of 3 runs; VQ_BENCH_LAEUFE sets another number):
//   browser_open_100k_tiles_vs_listing  reloadFolder to the first painted viewport (tiles) against the
//                                       bare listing pages                               target >= 0.75
//   browser_open_100k_list_vs_listing   the same with the list                           target >= 0.75
//   browser_scroll_100k_stall           50 ms against the longest GUI gap while the listing
//                                       publishes and the view pages through all tiles   target >= 1
//   browser_search_typing_stall         50 ms against the longest GUI gap while "Datei" is typed
//                                       at 80 ms per key                                 target >= 1
#include <QApplication>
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
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "fixture/test_server.h"
#include "app_bench.h"
#include "measure.h"

namespace {

constexpr int kDateien = 100'000;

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
  if (!warte([&] { return s.currentFolderId() == 0 && seite.modell()->rowCount() >= kDateien; }, 120'000))
    throw std::runtime_error("the folder did not open");
  seite.ansicht()->viewport()->repaint();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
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

    std::vector<double> listen, kacheln, liste, stau, tippen;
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
    }
    const double l = vq::bench::median(listen);
    vq::bench::print_figure("browser_open_100k_tiles_vs_listing", vq::bench::median(kacheln), l, l / vq::bench::median(kacheln));
    vq::bench::print_figure("browser_open_100k_list_vs_listing", vq::bench::median(liste), l, l / vq::bench::median(liste));
    vq::bench::print_figure("browser_scroll_100k_stall", vq::bench::median(stau), 50.0, 50.0 / vq::bench::median(stau));
    vq::bench::print_figure("browser_search_typing_stall", vq::bench::median(tippen), 50.0, 50.0 / vq::bench::median(tippen));
    std::fflush(nullptr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_browser: %s\n", e.what());
    return 1;
  }
}
