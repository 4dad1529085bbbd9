/*
 * Turns Qt's reachability signal, or a repeating timer where Qt offers no such backend, into
 * yes/no reports for one callback. Both sources go through melde, which drops reports once cancel
 * has cleared the active flag; nothing sets that flag again, so a cancelled monitor cannot be
 * restarted.
 */
#include "VarnelQuillbankKit/model/session/netz_monitor.h"

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace vqkit {
namespace {

constexpr int kOhneSystemMs = 30'000;

class SystemNetzMonitor final : public QObject, public NetzMonitor {
 public:
  void start(Meldung meldung) override {
    meldung_ = std::move(meldung);
    auto* info = QNetworkInformation::instance();
    if (!info && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
      info = QNetworkInformation::instance();
    if (info && info->supports(QNetworkInformation::Feature::Reachability)) {
      connect(info, &QNetworkInformation::reachabilityChanged, this,
              [this](QNetworkInformation::Reachability r) { melde(r == QNetworkInformation::Reachability::Online); });
      // The signal fires only on a change, so the current state is reported separately, and from
      // the event loop so that the callback does not run inside start.
      QTimer::singleShot(0, this, [this] {
        auto* i = QNetworkInformation::instance();
        melde(i && i->reachability() == QNetworkInformation::Reachability::Online);
      });
      return;
    }
    // No way to watch the path here: say "usable" now and then, so a
    // restored sign-in is probed again without the user's help.
    timer_.setInterval(kOhneSystemMs);
    connect(&timer_, &QTimer::timeout, this, [this] { melde(true); });
    timer_.start();
    QTimer::singleShot(0, this, [this] { melde(true); });
  }

  void cancel() override {
    // A zero-delay report may still be queued; the flag silences it when it fires.
    aktiv_ = false;
    timer_.stop();
    disconnect();
  }

 private:
  void melde(bool erfuellt) {
    if (aktiv_ && meldung_) meldung_(erfuellt);
  }

  Meldung meldung_;
  QTimer timer_;
  bool aktiv_ = true;
};

}  // namespace

std::unique_ptr<NetzMonitor> systemNetzMonitor() { return std::make_unique<SystemNetzMonitor>(); }

}  // namespace vqkit
