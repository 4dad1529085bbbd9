// The quota refresh over the busy runner; the runners themselves are
// templates in session_model.h.
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::refreshQuota() {
  QPointer<SessionModel> self(this);
  auto abfrage = perform([](FfiClient& c) { return c.getQuota(); });
  auto r = co_await abfrage;
  if (self && r) setQuota(std::move(*r));
}

}  // namespace vqkit
