// The reaction to a failed sign-in, and the polling of a phone approval.
#include <QPointer>
#include <chrono>

#include "VarnelCore/error_texts.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;
using Kind = varnelcore::FfiError::Kind;
using Freigabe = varnelcore::FfiFreigabe::Kind;

// Turns a failed sign-in into state of the sign-in page. Approval errors are sorted by their state
// and return from here; other errors go on to reportError. pollen also ends here when an answer is
// neither a success nor a reason to keep waiting.
void SessionModel::Innen::handleLoginError(const Fehler& fehler) {
  if (fehler.istKern(Kind::Freigabe)) {
    const varnelcore::FfiError& e = *fehler.ffi;
    setLetzterFehler(e);
    const auto satz = [&] { return QString::fromStdString(varnelcore::freigabeText(e.state, anmeldeTexte_)); };
    switch (e.state.kind) {
      case Freigabe::ApprovalRequired:
        setHandyMoeglich(true);
        setCodeFeld(false);
        setFreigabeAbgelaufen(false);
        setFreigabe(e.state.approval);
        // Replaces a polling run still under way, so a fresh approval is polled with its own code
        // and deadline.
        startApprovalPolling(e.state.approval);
        return;
      case Freigabe::ApprovalPending:
        setFreigabe(std::nullopt);
        setErrorMessage(satz());
        return;
      case Freigabe::ApprovalDenied:
        q.resetLogin();
        // Set after the reset, so the sentence is still in place whatever the reset does to the
        // page's state.
        setErrorMessage(satz());
        return;
      case Freigabe::ApprovalExpired:
        // No sentence is set here; the expired flag alone carries the outcome, as it does when
        // pollen runs past its deadline.
        setFreigabeAbgelaufen(true);
        return;
      case Freigabe::PhoneSetupRequired:
        setCodeFeld(false);
        setFreigabe(std::nullopt);
        setErrorMessage(satz());
        return;
      case Freigabe::TotpNotAllowed:
        setHandyMoeglich(true);
        setCodeFeld(true);
        setFreigabe(std::nullopt);
        setErrorMessage(satz());
        return;
      case Freigabe::SetupIncomplete:
        setCodeFeld(false);
        setFreigabe(std::nullopt);
        setErrorMessage(satz());
        return;
      case Freigabe::Throttled:
        setFreigabe(std::nullopt);
        setErrorMessage(satz());
        return;
    }
    return;
  }
  if (fehler.istKern(Kind::Requires2Fa)) setCodeFeld(true);
  reportError(fehler);
}

void SessionModel::Innen::startApprovalPolling(const varnelcore::FfiApproval& freigabe) {
  // The old run is cancelled before the check below, so it stops even when no new one can start.
  if (freigabeTask_) freigabeTask_->cancel();
  if (!zugang_ || !anmeldeVersuch_) return;
  const std::uint64_t intervall = umgebung_.freigabeIntervall
                                      ? static_cast<std::uint64_t>(umgebung_.freigabeIntervall->count())
                                      : varnelcore::loginPollIntervalMs();
  // The deadline is the approval's lifetime in seconds, turned into milliseconds, plus ten seconds
  // of grace: with expires_in 120 it lies 130,000 ms from now.
  const qint64 frist = umgebung_.uhr->jetztMs() + static_cast<qint64>(freigabe.expires_in) * 1000 + 10'000;
  auto lauf = std::make_shared<FreigabeLauf>();
  setFreigabeTask(lauf);
  pollen(lauf, freigabe, *zugang_, *anmeldeVersuch_, frist, intervall);
}

// Parameters are taken by value because the coroutine outlives the call that started it; the
// copies stay valid across its pauses.
QCoro::Task<> SessionModel::Innen::pollen(std::shared_ptr<FreigabeLauf> lauf, varnelcore::FfiApproval freigabe,
                                          Zugang zugang, QString versuch, qint64 frist, std::uint64_t intervallMs) {
  QPointer<SessionModel> self(&q);
  const std::shared_ptr<Uhr> uhr = umgebung_.uhr;
  for (;;) {
    if (lauf->abgebrochen) co_return;
    // Checked before the pause, so the last request may leave after the deadline: with 1,000 ms
    // left and an interval of 2,000 ms it goes out 1,000 ms late.
    if (uhr->jetztMs() >= frist) break;
    auto pause = uhr->schlafe(std::chrono::milliseconds(intervallMs));
    co_await pause;
    // The model may be gone or the run cancelled after a suspension, so self is tested before a
    // member is touched.
    if (!self || lauf->abgebrochen) co_return;
    auto c = std::make_shared<FfiClient>(zugang.url.toStdString());
    c->setDeviceName(q.geraeteName().toStdString());
    auto poll = imPool(pool_, Vorrang::normal,
                             [c, e = zugang.email.toStdString(), p = zugang.password.toStdString(),
                              code = freigabe.poll_code, v = versuch.toStdString()] {
                               // Repeats the sign-in with the same attempt and the poll code; the
                               // client that succeeds is the one completeLogin receives.
                               return c->login(e, p, code, v);
                             });
    auto r = co_await poll;
    if (!self || lauf->abgebrochen) co_return;
    if (r.ok()) {
      setFreigabeBestaetigt(true);
      auto abschluss = completeLogin(c, zugang.url, QString::fromStdString(r.wert().token));
      co_await abschluss;
      co_return;
    }
    const Fehler& f = r.fehler();
    // A network failure or a still pending approval leads to another round; other failures end the
    // run.
    const bool weiter = f.istKern(Kind::Network) ||
                        (f.istKern(Kind::Freigabe) && f.ffi->state.kind == Freigabe::ApprovalPending);
    if (!weiter) {
      handleLoginError(f);
      co_return;
    }
  }
  if (!lauf->abgebrochen && self) setFreigabeAbgelaufen(true);
}

}  // namespace vqkit
