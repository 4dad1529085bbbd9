// The quota refresh over the busy runner; the runners themselves are
// templates in session_intern.h.
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::refreshQuota() { return d_->ladeQuota(Innen::Laufart::beschaeftigt); }

QCoro::Task<> SessionModel::Innen::ladeQuota(Laufart art) {
  QPointer<SessionModel> self(&q);
  auto abfrage = laufe<varnelcore::UserQuota>([](FfiClient& c) { return c.getQuota(); }, art);
  auto r = co_await abfrage;
  if (self && r) setQuota(std::move(*r));
}

}  // namespace vqkit
