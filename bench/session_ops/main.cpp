// The session's listing and download against the bare core, and the GUI
// thread's longest stall while they run.
//
// A folder of 100,000 files (made in one bulk request before signing in) is
// listed by the bare core's paging loop and by SessionModel::reloadFolder up
// to the published lists; a 256 MiB file is fetched by a bare loop of 4 MiB
// ranges written to a file and by SessionModel::download. A 1 ms precise
// timer on the GUI thread measures its longest gap over a first load, an
// equal reload and a reload after one change, and over a download.
//
// Prints (medians of 5, bare and session runs alternating):
//   session_list_100k_vs_ffi        <session ms> <bare ms> <bare / session>     target >= 0.85
//   session_list_100k_gui_stall_ms  <longest gap ms> 50 <50 / gap>              target >= 1
//   session_download_256mib_vs_ffi  <session ms> <bare ms> <bare / session>     target >= 0.85
//   session_download_gui_stall_ms   <longest gap ms> 50 <50 / gap>              target >= 1

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <future>
#include <exception>
#include <string>
#include <vector>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "fixture/test_server.h"
#include "app_bench.h"
#include "measure.h"

namespace {

const int kDateien = qEnvironmentVariableIntValue("VQ_BENCH_DATEIEN") > 0 ? qEnvironmentVariableIntValue("VQ_BENCH_DATEIEN") : 100'000;
constexpr std::int64_t kGross = std::int64_t{256} * 1024 * 1024;
constexpr std::int64_t kBlock = 4'194'304;
constexpr int kLaeufe = 5;
std::int64_t kOrdner = 0;  // a new folder for the 100,000 files

double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

template <class T>
auto fertig(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// The longest gap between ticks of a 1 ms timer on this (the GUI) thread.
class Takt {
 public:
  Takt() {
    takt_.setTimerType(Qt::PreciseTimer);
    takt_.setInterval(1);
    QObject::connect(&takt_, &QTimer::timeout, [this] {
      const qint64 jetzt = uhr_.nsecsElapsed();
      if (letzter_ >= 0 && jetzt - letzter_ > groesste_) groesste_ = jetzt - letzter_;
      letzter_ = jetzt;
    });
  }
  void start() {
    letzter_ = -1;
    groesste_ = 0;
    uhr_.start();
    takt_.start();
  }
  double stopMs() {
    takt_.stop();
    return static_cast<double>(groesste_) / 1e6;
  }

 private:
  QTimer takt_;
  QElapsedTimer uhr_;
  qint64 letzter_ = -1;
  qint64 groesste_ = 0;
};

double bloesserDownloadMs(const std::string& basis, const std::string& token, std::int64_t id, const QString& ziel) {
  varnelcore::FfiClient client(basis);
  client.setToken(token);
  QElapsedTimer t;
  t.start();
  QFile datei(ziel);
  if (!datei.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write");
  for (std::int64_t offset = 0; offset < kGross; offset += kBlock) {
    const auto block = client.downloadFileRange(id, offset, std::min(kBlock, kGross - offset));
    datei.write(reinterpret_cast<const char*>(block.data.data()), static_cast<qint64>(block.data.size()));
  }
  datei.close();
  const double dauer = ms(t);
  if (QFileInfo(ziel).size() != kGross) throw std::runtime_error("bare download incomplete");
  QFile::remove(ziel);
  return dauer;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir heim;
  vq::bench::isolate_home(heim);
  vq::bench::use_memory_tmpdir();
  QCoreApplication app(argc, argv);
  try {
    auto server = vq::testing::TestServer::start({});
    {
      varnelcore::FfiClient anlegen(server->base_url());
      anlegen.setToken(server->token_for("anna@quillbank.test", "anna-passwort"));
      kOrdner = anlegen.createFolder("Viele", 0).id;
    }
    server->control("POST", "/files",
                    {{"owner", "anna@quillbank.test"}, {"folder_id", kOrdner}, {"name", "Datei {n}.txt"},
                     {"content", "x"}, {"count", kDateien}});
    const auto gross = server->control("POST", "/files",
                                       {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "Gross.bin"},
                                        {"size", kGross}});
    const std::string token = server->token_for("anna@quillbank.test", "anna-passwort");
    const std::string basis = server->base_url();

    vqkit::SessionUmgebung umgebung;
    umgebung.netzMonitor = [] { return std::unique_ptr<vqkit::NetzMonitor>(); };
    vqkit::SessionModel session(umgebung);
    session.connectWithToken(QString::fromStdString(basis), QString::fromStdString(token));
    // Up when the restored sign-in is confirmed and its first listing is published.
    if (!QTest::qWaitFor([&] { return session.sitzungBestaetigt() && session.stand() && !session.isBusy(); }, 60'000))
      throw std::runtime_error("the session did not come up");
    QTest::qWait(500);

    // Changes reach the session only through the measured calls.
    intern(session).stopLive();
    std::fprintf(stderr, "signed in\n");
    // ---- listing ----
    std::vector<double> bloss, sitzung, luecken;
    Takt takt;
    for (int lauf = 0; lauf < kLaeufe; ++lauf) {
      auto sitzungsLauf = [&] {
        QElapsedTimer t;
        t.start();
        fertig(session.reloadFolder(kOrdner));
        sitzung.push_back(ms(t));
        if (session.files().size() < static_cast<std::size_t>(kDateien))
          throw std::runtime_error("session listing incomplete: " + std::to_string(session.files().size()) + " files, " +
                                   (session.errorMessage() ? session.errorMessage()->toStdString() : "-") + " logged in " +
                                   std::to_string(session.isLoggedIn()) + " folder " + std::to_string(session.currentFolderId()) + " after " +
                                   std::to_string(sitzung.back()) + " ms");
      };
      if (lauf % 2 == 0) {
        bloss.push_back(vq::bench::bare_listing_ms(basis, token, kOrdner, kDateien));
        std::fprintf(stderr, "bare listing %.0f ms\n", bloss.back());
        sitzungsLauf();
      } else {
        sitzungsLauf();
        bloss.push_back(vq::bench::bare_listing_ms(basis, token, kOrdner, kDateien));
      }
      // Stall: a first load (from another folder), an equal reload, and a
      // reload after one change.
      fertig(session.reloadFolder(0));
      QTest::qWait(50);  // the replaced list is released on the pool
      takt.start();
      fertig(session.reloadFolder(kOrdner));
      fertig(session.reloadFolder(kOrdner));
      // The change itself is made off the GUI thread: the server's check of
      // the name against 100,000 others is no stall of the session's.
      auto aenderung = std::async(std::launch::async, [&] {
        server->control("POST", "/files",
                        {{"owner", "anna@quillbank.test"}, {"folder_id", kOrdner},
                         {"name", "Neu " + std::to_string(lauf) + ".txt"}, {"content", "y"}});
      });
      if (!QTest::qWaitFor([&] { return aenderung.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           60'000))
        throw std::runtime_error("the change was not made");
      aenderung.get();
      fertig(session.reloadFolder(kOrdner));
      luecken.push_back(takt.stopMs());
      if (!QTest::qWaitFor([&] { return !session.isBusy(); }, 10'000))  // the live change's own reload
        throw std::runtime_error("the change's reload did not end");
      std::fprintf(stderr, "listing %d: bare %.0f ms, session %.0f ms, longest gap %.1f ms\n", lauf, bloss.back(),
                   sitzung.back(), luecken.back());
    }
    {
      const double s = vq::bench::median(sitzung), b = vq::bench::median(bloss), l = vq::bench::median(luecken);
      vq::bench::print_figure("session_list_100k_vs_ffi", s, b, b / s);
      vq::bench::print_figure("session_list_100k_gui_stall_ms", l, 50.0, 50.0 / l);
      std::fflush(stdout);
    }

    // ---- download ----
    varnelcore::FileItem datei;
    datei.id = gross.at("file").at("id").get<std::int64_t>();
    datei.name = "Gross.bin";
    datei.size = kGross;
    datei.current_version = gross.at("file").value("current_version", std::int64_t{1});
    const QString versionsOrdner = vqkit::cacheOrdner() + QStringLiteral("/%1-v%2").arg(datei.id).arg(datei.current_version);
    const QString blossZiel = heim.path() + QStringLiteral("/bloss.bin");
    std::vector<double> dBloss, dSitzung, dLuecken;
    for (int lauf = 0; lauf < kLaeufe; ++lauf) {
      auto sitzungsLauf = [&] {
        QDir(versionsOrdner).removeRecursively();
        QElapsedTimer t;
        t.start();
        takt.start();
        auto r = fertig(session.download(datei));
        dLuecken.push_back(takt.stopMs());
        dSitzung.push_back(ms(t));
        if (r.ausgang != vqkit::SessionModel::DownloadAusgang::fertig) throw std::runtime_error("session download failed");
      };
      if (lauf % 2 == 0) {
        dBloss.push_back(bloesserDownloadMs(basis, token, datei.id, blossZiel));
        sitzungsLauf();
      } else {
        sitzungsLauf();
        dBloss.push_back(bloesserDownloadMs(basis, token, datei.id, blossZiel));
      }
      std::fprintf(stderr, "download %d: bare %.0f ms, session %.0f ms, longest gap %.1f ms\n", lauf, dBloss.back(),
                   dSitzung.back(), dLuecken.back());
    }
    QDir(versionsOrdner).removeRecursively();
    {
      const double s = vq::bench::median(dSitzung), b = vq::bench::median(dBloss), l = vq::bench::median(dLuecken);
      vq::bench::print_figure("session_download_256mib_vs_ffi", s, b, b / s);
      vq::bench::print_figure("session_download_gui_stall_ms", l, 50.0, 50.0 / l);
    }
    std::fflush(nullptr);
    std::_Exit(0);  // no exit handlers under the core's detached live thread
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_session_ops: %s\n", e.what());
    return 1;
  }
}
