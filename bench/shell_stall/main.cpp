// bench_shell_stall: the window signed in against the local test server,
// every server answer delayed by 200 ms. A 2 ms heartbeat on the GUI thread
// records its longest gap while the window switches through all eight
// sections and expands 20 folder-tree nodes. Prints:
//   shell_stall_vs_server_delay  our longest gap against the 200 ms delay
// (ratio = 200 / ours; above 1 the GUI thread never waited for the server).
// Needs a Secret Service (started through scripts/with-keyring when there is
// no session bus).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/folder_tree_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "fixture/test_server.h"

using namespace vqkit;

namespace {

constexpr int kVerzoegerungMs = 200;
constexpr int kKnoten = 20;

bool warte(const std::function<bool()>& bedingung, int ms = 60'000) {
  QElapsedTimer uhr;
  uhr.start();
  while (!bedingung()) {
    if (uhr.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void laufe(QCoro::Task<> t) { QCoro::waitFor(std::move(t)); }

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::vector<char*> args{const_cast<char*>(VQ_WITH_KEYRING)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(VQ_WITH_KEYRING, args.data());
    std::fprintf(stderr, "bench_shell_stall: cannot start %s\n", VQ_WITH_KEYRING);
    return 1;
  }
  QTemporaryDir heim;
  const QByteArray h = heim.path().toUtf8();
  qputenv("XDG_CONFIG_HOME", h + "/config");
  qputenv("XDG_CACHE_HOME", h + "/cache");
  qputenv("VQ_BUNDLE_IDENTIFIER", "de.varnel.quillbank.bench");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  auto server = vq::testing::TestServer::start({.dataset = "demo", .tls = true});
  qputenv("QUILLBANK_EXTRA_CA_FILE", QByteArray::fromStdString(server->ca_file()));
  int rc = 0;
  {
    QApplication app(argc, argv);
    Animationen::setAn(false);
    SessionModel session;
    if (session.isLoggedIn()) session.signOut();
    RootView root(session);
    root.resize(1000, 700);
    root.show();
    laufe(session.discover(QString::fromStdString(server->base_url())));
    laufe(session.login(QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort")));
    if (!session.isLoggedIn() || !warte([&] { return root.hauptSeite() && !session.isBusy(); })) {
      std::fprintf(stderr, "bench_shell_stall: sign-in failed\n");
      return 1;
    }
    MacHaupt* haupt = root.hauptSeite()->findChild<MacHaupt*>();
    server->inject_fault(vq::testing::Fault::delay(vq::testing::Fault::kAnyAction, kVerzoegerungMs).times(1'000'000));

    // The heartbeat: the longest time between two beats.
    QElapsedTimer takt;
    qint64 letzter = 0, laengste = 0;
    QTimer herz;
    herz.setTimerType(Qt::PreciseTimer);
    herz.setInterval(2);
    QObject::connect(&herz, &QTimer::timeout, [&] {
      const qint64 jetzt = takt.nsecsElapsed();
      laengste = std::max(laengste, jetzt - letzter);
      letzter = jetzt;
    });
    takt.start();
    herz.start();

    bool ok = true;
    for (AppSection a : kAlleAbschnitte) {
      haupt->setSection(a);
      // Each section starts its load when shown; the answer comes late.
      QElapsedTimer u;
      u.start();
      ok = ok && warte([&] { return u.elapsed() > kVerzoegerungMs / 4 && !session.isBusy(); });
    }
    haupt->setSection(AppSection::ordner);
    auto* baum = qobject_cast<FolderTreeView*>(haupt->abschnittsAnsicht());
    ok = ok && baum && warte([&] { return !baum->modell()->nodes().empty(); });
    int aufgeklappt = 0;
    while (ok && aufgeklappt < kKnoten) {
      const auto& nodes = baum->modell()->nodes();
      auto zu = std::find_if(nodes.begin(), nodes.end(), [](const FolderNode& n) { return !n.expanded && !n.ohneKinder; });
      if (zu == nodes.end()) {
        // Everything open: collapse an open node (no server call) and go on.
        auto offen = std::find_if(nodes.begin(), nodes.end(), [](const FolderNode& n) { return n.expanded && !n.ohneKinder; });
        if (offen == nodes.end()) break;
        QCoro::waitFor(baum->modell()->umschalten(offen->id));
        continue;
      }
      const qint64 id = zu->id;
      [](OrdnerBaumModel* m, qint64 id) -> QCoro::Task<> {
        auto lauf = m->umschalten(id);
        co_await lauf;
      }(baum->modell(), id);
      ok = warte([&] { return !baum->modell()->laedt(id); });
      ++aufgeklappt;
    }
    ok = ok && aufgeklappt == kKnoten;
    herz.stop();
    if (!ok) {
      std::fprintf(stderr, "bench_shell_stall: a section or the tree did not load\n");
      rc = 1;
    } else {
      const double ours = double(laengste) / 1e6;
      std::printf("%-32s %14.2f %14.2f %8.2f\n", "shell_stall_vs_server_delay", ours, double(kVerzoegerungMs),
                  kVerzoegerungMs / ours);
    }
    session.signOut();
  }
  std::fflush(nullptr);
  std::_Exit(rc);
}
