// A signed-in session on a folder of 10,000 files receives 100 change events
// at once (files made in another folder by four senders side by side, so
// the listing stays the same).
// The events reload the folder and the quota on the session's pool, one
// listing at a time with one queued behind it; the GUI thread only
// publishes. A 1 ms precise timer on the GUI thread measures its longest gap
// while the burst is handled. The burst is handled once the quota counts
// all of its files and nothing is loading.
//
// Prints (medians of 3 bursts):
//   session_live_burst_gui_stall_ms  <longest gap ms> 50 <50 / gap>             target >= 1
//   session_live_burst_vs_listing    <first event to last publish ms> <bare listing ms> <listing / burst>
//                                                                                  (diagnosis)
//   session_live_burst_listings      <listings started> 100 <100 / listings>    target: listings <= 3

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "VarnelQuillbankKit/model/session/session_model.h"
#include "fixture/test_server.h"
#include "app_bench.h"
#include "measure.h"

namespace {

constexpr int kDateien = 10'000;
constexpr int kEreignisse = 100;
constexpr int kLaeufe = 3;
constexpr int kZielOrdner = 100;  // "Dokumente" of the default data set
constexpr int kSender = 4;

bool warte(const std::function<bool()>& bedingung, int ms) { return QTest::qWaitFor(bedingung, ms); }

// The bare core: every page of the folder, as the session fetches it.
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir heim;
  vq::bench::isolate_home(heim);
  vq::bench::use_memory_tmpdir();
  QCoreApplication app(argc, argv);
  try {
    auto server = vq::testing::TestServer::start({});
    for (int i = 0; i < kDateien; ++i)
      server->control("POST", "/files",
                      {{"owner", "anna@quillbank.test"}, {"folder_id", 0},
                       {"name", "Datei_" + std::to_string(i) + ".txt"}, {"content", std::to_string(i)}});
    const std::string token = server->token_for("anna@quillbank.test", "anna-passwort");

    vqkit::SessionUmgebung umgebung;
    umgebung.netzMonitor = [] { return std::unique_ptr<vqkit::NetzMonitor>(); };
    vqkit::SessionModel session(umgebung);
    session.connectWithToken(QString::fromStdString(server->base_url()), QString::fromStdString(token));
    if (!warte([&] { return session.sitzungBestaetigt() && session.files().size() >= kDateien && session.isLive(); },
               60'000))
      throw std::runtime_error("the session did not come up");
    warte([&] { return !session.isBusy(); }, 10'000);

    std::vector<double> luecken, bursts, listen, listings;
    int laufende = 0;
    for (int lauf = 0; lauf < kLaeufe; ++lauf) {
      listen.push_back(vq::bench::bare_listing_ms(server->base_url(), token, 0, kDateien));

      // The timer's longest gap while the burst is handled.
      QElapsedTimer uhr;
      qint64 letzter = -1, groesste = 0, cpuBeiGroesster = 0, letzterCpu = 0;
      auto threadCpu = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
      };
      QTimer takt;
      takt.setTimerType(Qt::PreciseTimer);
      takt.setInterval(1);
      QObject::connect(&takt, &QTimer::timeout, [&] {
        const qint64 jetzt = uhr.nsecsElapsed();
        const qint64 cpu = threadCpu();
        if (letzter >= 0 && jetzt - letzter > groesste) {
          groesste = jetzt - letzter;
          cpuBeiGroesster = cpu - letzterCpu;
        }
        letzter = jetzt;
        letzterCpu = cpu;
      });

      const qint64 ladeLaufVorher = session.ladeLauf();
      if (!warte([&] { return session.quota().has_value(); }, 10'000)) throw std::runtime_error("no quota");
      const std::int64_t belegtVorher = session.quota()->used_bytes;
      QElapsedTimer burst;
      bool gestartet = false;
      const auto verbindung = QObject::connect(&session, &vqkit::SessionModel::ladeLaufChanged, [&] {
        if (!gestartet) {
          gestartet = true;
          burst.start();
        }
      });
      uhr.start();
      takt.start();
      std::atomic<bool> gesendet{false};
      // The burst comes from several senders at once, as from a colleague's
      // parallel uploads: one after another, the server's answers would
      // spread it over seconds.
      std::atomic<qint64> sendeMs{0};
      const int erster = laufende;
      laufende += kEreignisse;
      std::thread sender([&, erster] {
        QElapsedTimer senden;
        senden.start();
        std::vector<std::thread> teile;
        for (int t = 0; t < kSender; ++t)
          teile.emplace_back([&, t] {
            for (int i = t; i < kEreignisse; i += kSender)
              server->control("POST", "/files",
                              {{"owner", "anna@quillbank.test"},
                               {"folder_id", kZielOrdner},
                               {"name", "Burst_" + std::to_string(erster + i) + ".txt"},
                               {"content", "x"}});
          });
        for (auto& t : teile) t.join();
        sendeMs = senden.elapsed();
        gesendet = true;
      });
      // Each file of the burst holds one byte.
      const bool fertig = warte(
          [&] {
            return gesendet && session.quota() && session.quota()->used_bytes == belegtVorher + kEreignisse &&
                   !session.isBusy();
          },
          120'000);
      const double burstMs = static_cast<double>(burst.nsecsElapsed()) / 1e6;
      takt.stop();
      sender.join();
      QObject::disconnect(verbindung);
      // Diagnosis: a gap in which the GUI thread itself did little was
      // spent waiting (for the processor or a lock), not working.
      std::fprintf(stderr,
                   "burst %d: %.0f ms (sent in %lld ms), %lld listings, longest gap %.1f ms with %.1f ms of GUI thread "
                   "time\n",
                   lauf, burstMs, static_cast<long long>(sendeMs.load()),
                   static_cast<long long>(session.ladeLauf() - ladeLaufVorher), groesste / 1e6, cpuBeiGroesster / 1e6);
      if (!fertig) throw std::runtime_error("the burst was not handled");
      luecken.push_back(static_cast<double>(groesste) / 1e6);
      listings.push_back(static_cast<double>(session.ladeLauf() - ladeLaufVorher));
      bursts.push_back(burstMs);
    }

    const double luecke = vq::bench::median(luecken);
    const double burst = vq::bench::median(bursts);
    const double liste = vq::bench::median(listen);
    vq::bench::print_figure("session_live_burst_gui_stall_ms", luecke, 50.0, 50.0 / luecke);
    vq::bench::print_figure("session_live_burst_vs_listing", burst, liste, liste / burst);
    const double gestartet = vq::bench::median(listings);
    vq::bench::print_figure("session_live_burst_listings", gestartet, kEreignisse, kEreignisse / gestartet);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_session_live: %s\n", e.what());
    return 1;
  }
}
