#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

std::shared_ptr<DetailModel> SessionModel::detailModel(const varnelcore::FileItem& file) {
  if (!client_) return nullptr;
  return DetailModel::fuerDatei(file, client_, &pool_);
}

std::shared_ptr<DetailModel> SessionModel::detailModel(const varnelcore::Folder& folder) {
  if (!client_) return nullptr;
  return DetailModel::fuerOrdner(folder, client_, &pool_);
}

}  // namespace vqkit
