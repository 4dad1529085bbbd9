// The session's resident memory over repeated listings of a large folder.
//
// A folder of 100,500 files (made in one bulk request before signing in) is
// listed by SessionModel::reloadFolder ten times, each time after a listing
// of the small root folder, so every listing builds its lists anew on the
// pool and the one before is released there. The resident set size is read
// once the first and once the tenth listing is published and the session has
// had two quiet seconds to release what it replaced.
//
// Prints:
//   session_list_memory_10_vs_1  <RSS after ten MiB> <RSS after one MiB> <1.5 × one / ten>   target >= 1

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "app_bench.h"
#include "fixture/test_server.h"
#include "measure.h"

namespace {

constexpr int kDateien = 100'500;
constexpr int kListungen = 10;

template <class T>
auto fertig(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// VmRSS of this process, MiB.
double rssMib() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) throw std::runtime_error("no /proc/self/status");
  for (const QByteArray& zeile : status.readAll().split('\n'))
    if (zeile.startsWith("VmRSS:")) return zeile.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  throw std::runtime_error("no VmRSS");
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir heim;
  vq::bench::isolate_home(heim);
  vq::bench::use_memory_tmpdir();
  QCoreApplication app(argc, argv);
  try {
    auto server = vq::testing::TestServer::start({});
    std::int64_t ordner = 0;
    {
      varnelcore::FfiClient anlegen(server->base_url());
      anlegen.setToken(server->token_for("anna@quillbank.test", "anna-passwort"));
      ordner = anlegen.createFolder("Viele", 0).id;
    }
    server->control("POST", "/files",
                    {{"owner", "anna@quillbank.test"},
                     {"folder_id", ordner},
                     {"name", "Datei {n}.txt"},
                     {"content", "x"},
                     {"count", kDateien}});
    const std::string token = server->token_for("anna@quillbank.test", "anna-passwort");

    vqkit::SessionUmgebung umgebung;
    umgebung.netzMonitor = [] { return std::unique_ptr<vqkit::NetzMonitor>(); };
    vqkit::SessionModel session(umgebung);
    session.connectWithToken(QString::fromStdString(server->base_url()), QString::fromStdString(token));
    if (!QTest::qWaitFor([&] { return session.sitzungBestaetigt() && session.stand() && !session.isBusy(); }, 60'000))
      throw std::runtime_error("the session did not come up");
    intern(session).stopLive();

    double nachEiner = 0, nachZehn = 0;
    for (int i = 1; i <= kListungen; ++i) {
      fertig(session.reloadFolder(0));
      fertig(session.reloadFolder(ordner));
      if (session.files().size() < static_cast<std::size_t>(kDateien)) throw std::runtime_error("listing incomplete");
      // The replaced lists are released on the pool.
      QTest::qWait(2000);
      const double rss = rssMib();
      std::fprintf(stderr, "listing %d: %.0f MiB\n", i, rss);
      if (i == 1) nachEiner = rss;
      if (i == kListungen) nachZehn = rss;
    }
    vq::bench::print_figure("session_list_memory_10_vs_1", nachZehn, nachEiner, 1.5 * nachEiner / nachZehn);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_session_memory: %s\n", e.what());
    return 1;
  }
}
