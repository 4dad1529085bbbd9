// The start of the live channel and the reaction to a change it reports.
#include "VarnelQuillbankKit/model/session/file_provider_signal.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/ws_bridge.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::Innen::runLiveStart(std::shared_ptr<FfiClient> c, std::shared_ptr<WsBridge> bridge,
                                                qint64 marke, QPointer<SessionModel> session, quint64 lauf) {
  if (!session) co_return;
  auto start =
      imPool(session->d_->pool(), Vorrang::nebenbei, [c, bridge, marke] { return c->startLive(bridge, marke); });
  auto r = co_await start;
  // Back on the GUI thread.
  if (!session || !session->haeltClient(c)) {
    // Started for a client the session no longer holds: end that channel
    // here, or the old account's events would keep arriving.
    try {
      c->stopLive();
    } catch (...) {
      // A channel that cannot be stopped ends with its client.
    }
    co_return;
  }
  if (session->liveLauf() != lauf) co_return;
  if (r.ok()) {
    session->d_->setLiveAngeboten(r.wert());
  } else {
    // Shown apart from errorMessage; an expired sign-in found here does not sign out.
    session->d_->liveStartFehlgeschlagen(r.fehler().nutzerText());
  }
}

void SessionModel::Innen::handleLiveChange() {
  saveLiveMark();
  // The folder listed is the one last asked for: a listing of the folder
  // being opened supersedes the one shown, and the change must not undo
  // that step. A change while the reaction runs is taken up by one more
  // round after it.
  if (client_ && liveReaktionFuer_.lock() == client_) {
    liveReaktionWartet_ = true;
  } else {
    liveReaktionFuer_ = client_;
    liveReaktionWartet_ = false;
    starte(&Innen::liveReaktion, QPointer<SessionModel>(&q), std::weak_ptr<FfiClient>(client_));
  }
  FileProviderSignal::signal(baseURL_);
}

QCoro::Task<> SessionModel::Innen::liveReaktion(QPointer<SessionModel> s, std::weak_ptr<FfiClient> c) {
  if (!s) co_return;
  auto fuerDiesen = [&] { return s && !c.expired() && c.lock() == s->d_->client_; };
  do {
    s->d_->liveReaktionWartet_ = false;
    auto liste = s->reloadFolder(s->d_->angefragterOrdner_);
    co_await liste;
    if (!s) co_return;
    // A failure of the listing stays readable over the quota.
    auto quota = s->d_->ladeQuota(Laufart::nachListe);
    co_await quota;
    if (!s) co_return;
  } while (s->d_->liveReaktionWartet_ && fuerDiesen());
  // A later client's changes start their own reaction.
  if (fuerDiesen()) s->d_->liveReaktionFuer_.reset();
}

}  // namespace vqkit
