// The live channel: start and stop, the live mark, and the bridge's hop to
// the GUI thread.
#include <QCoreApplication>
#include <QPointer>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/ws_bridge.h"

namespace vqkit {

using varnelcore::FfiClient;

// The client is held weakly, so the bridge does not keep a signed-out client alive.
WsBridge::WsBridge(SessionModel* session, std::weak_ptr<FfiClient> client, quint64 lauf)
    : session_(session), client_(std::move(client)), lauf_(lauf) {}

// Queues the action for the GUI thread and checks there, not here, whether it still applies:
// client and run number must both match, so events queued before a stop or a new sign-in are
// dropped. The captured self keeps the bridge alive until then.
void WsBridge::aufSession(std::function<void(SessionModel&)> aktion) noexcept {
  try {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), aktion = std::move(aktion)] {
          SessionModel* s = self->session_.data();
          const auto c = self->client_.lock();  // held while comparing
          if (!s || !c) return;
          if (s->client().get() != c.get() || s->liveLauf() != self->lauf_) return;
          aktion(*s);
        },
        Qt::QueuedConnection);
  } catch (...) {
    // Out of memory on the live thread: the event is lost, the channel goes on.
  }
}

void WsBridge::onConnected() noexcept {
  aufSession([](SessionModel& s) {
    intern(s).setIsLive(true);
    intern(s).setLiveFehler(std::nullopt);
  });
}

void WsBridge::onDisconnected() noexcept {
  aufSession([](SessionModel& s) { intern(s).setIsLive(false); });
}

// The change's content is not used; it merely signals that something changed.
void WsBridge::onChange(const varnelcore::WsFileChange&) noexcept {
  aufSession([](SessionModel& s) { intern(s).handleLiveChange(); });
}

// Needs its own try: the text is converted before aufSession is entered, and an exception leaving
// a noexcept function ends the process.
void WsBridge::onError(const std::string& grund) noexcept {
  try {
    aufSession([text = QString::fromStdString(grund)](SessionModel& s) {
      intern(s).setIsLive(false);
      intern(s).setErrorMessage(text);
    });
  } catch (...) {
  }
}

// Gives 0 without an address, and also when the stored value is no number.
qint64 SessionModel::Innen::readLiveMark() {
  const QString getrimmt = adresseGetrimmt(baseURL_);
  if (getrimmt.isEmpty()) return 0;
  return leseEinstellung(liveMarkeSchluessel(getrimmt)).toLongLong();
}

void SessionModel::Innen::saveLiveMark() {
  const QString getrimmt = adresseGetrimmt(baseURL_);
  if (getrimmt.isEmpty() || !client_) return;
  const qint64 seq = client_->liveLastSeq();
  // A sequence of 0 is not written, so it can't overwrite an earlier mark.
  if (seq > 0) schreibeEinstellung(liveMarkeSchluessel(getrimmt), seq);
}

// Forgetting the client lets the next startLive pass its check and try again.
void SessionModel::Innen::liveStartFehlgeschlagen(const QString& text) {
  liveGestartetFuer_.reset();
  setIsLive(false);
  setLiveFehler(text);
}

// A second call for the same client does nothing. The run number is raised before the bridge is
// built, because the bridge keeps the number it is given.
void SessionModel::Innen::startLive() {
  if (!client_) return;
  if (liveGestartetFuer_.lock().get() == client_.get()) return;
  liveGestartetFuer_ = client_;
  erhoeheLiveLauf();
  const quint64 lauf = liveLauf_;
  auto bridge = std::make_shared<WsBridge>(&q, client_, lauf);
  setWsBridge(bridge);
  runLiveStart(client_, bridge, readLiveMark(), QPointer<SessionModel>(&q), lauf);
}

// Must run while client_ and baseURL_ are still set, as the mark needs both. The new run number
// comes first, so events already queued no longer reach the session.
void SessionModel::Innen::stopLive() {
  erhoeheLiveLauf();
  liveGestartetFuer_.reset();
  saveLiveMark();
  if (client_) client_->stopLive();
  setWsBridge(nullptr);
  setIsLive(false);
}

}  // namespace vqkit
