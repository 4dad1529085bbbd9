// The quota refresh over the busy runner; the runners themselves are
// templates in session_model.h.
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::refreshQuota() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getQuota(); });
  auto r = co_await abfrage;
  if (self && r) d_->setQuota(std::move(*r));
}

}  // namespace vqkit
