/*
 * Serves the session's search hits as list rows. The hits are taken over at construction and
 * replaced whole on each change the session reports, and data reads them through the range check
 * in dateiIn.
 */
#include "VarnelQuillbankKit/model/browser/treffer_model.h"

#include "VarnelCore/sichtbarer_name.h"

namespace vqkit {

TrefferModel::TrefferModel(SessionModel* session, QObject* eltern) : QAbstractListModel(eltern), session_(session) {
  if (!session_) return;
  treffer_ = session_->searchResults();
  connect(session_, &SessionModel::searchResultsChanged, this, [this] {
    // The swap must lie between begin and end, so that views drop their old indexes.
    beginResetModel();
    treffer_ = session_->searchResults();
    endResetModel();
  });
}

int TrefferModel::rowCount(const QModelIndex& eltern) const { return eltern.isValid() ? 0 : int(treffer_.size()); }

// The pointer leads into treffer_, so do not keep it across a reset.
const varnelcore::FileItem* TrefferModel::dateiIn(int zeile) const {
  return zeile >= 0 && zeile < rowCount() ? &treffer_[std::size_t(zeile)] : nullptr;
}

QVariant TrefferModel::data(const QModelIndex& index, int rolle) const {
  const auto* d = dateiIn(index.row());
  if (!d) return {};
  if (rolle == Qt::DisplayRole || rolle == Qt::AccessibleTextRole)
    return varnelcore::sichtbarerName(QString::fromStdString(d->name));
  if (rolle == OrdnerInhaltModel::IdRolle) return QVariant::fromValue<qint64>(d->id);
  return {};
}

}  // namespace vqkit
