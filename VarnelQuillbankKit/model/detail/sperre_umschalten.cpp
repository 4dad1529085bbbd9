/*
 * Switches a file's lock through the detail model, reloads the session's current folder and then
 * reports the outcome. The outcome waits in local variables, at most one of error and notice being
 * set, because it can be shown only after the reload. Session and client are checked again after
 * the waits, before the session is used.
 */
#include "VarnelQuillbankKit/model/detail/sperre_umschalten.h"

#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/model/session/hinweis.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// The parameters are taken by value: the coroutine frame keeps them across each wait, where a
// caller's reference could dangle.
QCoro::Task<> sperreUmschalten(QPointer<SessionModel> s, std::shared_ptr<DetailModel> m, bool entsperren) {
  if (!s || !s->client() || !m) co_return;
  const auto c = s->client();
  const QString name = m->itemName();
  std::optional<QString> fehler;
  std::optional<QString> notiz;
  if (entsperren) {
    if (!m->lock() || !m->lock()->lock_token) {
      auto status = m->loadLockStatus();
      co_await status;
    }
    auto entsperrt = m->unlockFile();
    co_await entsperrt;
    fehler = m->error();
    // No error alone does not prove success, so the lock state decides which text is shown.
    if (!fehler && m->lock() && m->lock()->locked) {
      // Someone else's lock (no token to lift it), or one the server kept.
      const auto wer = m->lock()->user_name;
      fehler = wer && !wer->empty() ? zitat(name) + QStringLiteral(" ist weiter von ") +
                                          isoliert(QString::fromStdString(*wer)) + QStringLiteral(" gesperrt.")
                                    : zitat(name) + QStringLiteral(" ist weiter gesperrt.");
    } else if (!fehler) {
      notiz = zitat(name) + QStringLiteral(" ist entsperrt.");
    }
  } else {
    auto gesperrt = m->lockFile();
    co_await gesperrt;
    fehler = m->error();
    if (!fehler) notiz = zitat(name) + QStringLiteral(" ist eine Stunde lang für andere gesperrt.");
  }
  // The session may have gone, or hold another client, since the start; the result then belongs to
  // nobody.
  if (!s || !s->haeltClient(c)) co_return;
  // The listing clears the error text when it starts: it goes first, so the
  // outcome stays visible.
  auto neu = s->reloadFolder(s->currentFolderId());
  co_await neu;
  // The reload was another wait, so the same check is due again.
  if (!s || !s->haeltClient(c)) co_return;
  if (fehler)
    s->showError(*fehler);
  else if (notiz)
    s->showNotice(Hinweis(*notiz));
}

}  // namespace vqkit
