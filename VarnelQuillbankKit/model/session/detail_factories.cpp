/*
 * Builds detail models for a file or a folder on the session's current client, pool and server
 * address; without a client the result is null, so callers have to test it.
 */
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

std::shared_ptr<DetailModel> SessionModel::detailModel(const varnelcore::FileItem& file) {
  if (!d_->client_) return nullptr;
  auto m = DetailModel::fuerDatei(file, d_->client_, &d_->pool_);
  m->setServerAdresse(d_->baseURL_);
  return m;
}

std::shared_ptr<DetailModel> SessionModel::detailModel(const varnelcore::Folder& folder) {
  if (!d_->client_) return nullptr;
  auto m = DetailModel::fuerOrdner(folder, d_->client_, &d_->pool_);
  m->setServerAdresse(d_->baseURL_);
  return m;
}

}  // namespace vqkit
