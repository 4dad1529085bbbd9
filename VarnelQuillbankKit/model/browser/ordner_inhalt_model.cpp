#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"

#include <QTimer>

#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

namespace {
template <class A, class B>
bool gleicheIds(const Liste<A>& a, const Liste<B>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id) return false;
  return true;
}
}  // namespace

OrdnerInhaltModel::OrdnerInhaltModel(SessionModel* session, qint64 ordnerId, QObject* eltern)
    : QAbstractListModel(eltern), session_(session), ordnerId_(ordnerId) {
  if (session_) {
    // The session sets folders, files and the folder id one after another:
    // re-read once per event-loop turn.
    auto* takt = new QTimer(this);
    takt->setSingleShot(true);
    takt->setInterval(0);
    connect(takt, &QTimer::timeout, this, &OrdnerInhaltModel::aktualisieren);
    for (auto sig : {&SessionModel::foldersChanged, &SessionModel::filesChanged, &SessionModel::currentFolderIdChanged})
      connect(session_, sig, takt, qOverload<>(&QTimer::start));
  }
  aktualisieren();
}

void OrdnerInhaltModel::aktualisieren() {
  const bool geladen = session_ && session_->currentFolderId() == ordnerId_;
  // A page that is not current keeps the rows it had.
  if (geladen) {
    const auto& o = session_->folders();
    const auto& d = session_->files();
    if (!(o.geteilt() == ordner_.geteilt() && d.geteilt() == dateien_.geteilt())) {
      if (gleicheIds(o, ordner_) && gleicheIds(d, dateien_)) {
        ordner_ = o;
        dateien_ = d;
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
      } else {
        beginResetModel();
        ordner_ = o;
        dateien_ = d;
        endResetModel();
      }
    }
  }
  if (geladen != geladen_ && geladen) {
    geladen_ = true;
    emit geladenChanged();
  }
}

int OrdnerInhaltModel::rowCount(const QModelIndex& eltern) const {
  return eltern.isValid() ? 0 : int(ordner_.size() + dateien_.size());
}

const varnelcore::Folder* OrdnerInhaltModel::ordnerIn(int zeile) const {
  return zeile >= 0 && zeile < int(ordner_.size()) ? &ordner_[std::size_t(zeile)] : nullptr;
}

const varnelcore::FileItem* OrdnerInhaltModel::dateiIn(int zeile) const {
  const int i = zeile - int(ordner_.size());
  return i >= 0 && i < int(dateien_.size()) ? &dateien_[std::size_t(i)] : nullptr;
}

QString OrdnerInhaltModel::kennung(bool istOrdner, qint64 id) {
  return (istOrdner ? QStringLiteral("o") : QStringLiteral("d")) + QString::number(id);
}

QStringList OrdnerInhaltModel::kennungen() const {
  QStringList k;
  k.reserve(rowCount());
  for (const auto& o : ordner_) k << kennung(true, o.id);
  for (const auto& d : dateien_) k << kennung(false, d.id);
  return k;
}

QVariant OrdnerInhaltModel::data(const QModelIndex& index, int rolle) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int z = index.row();
  const auto* o = ordnerIn(z);
  const auto* d = o ? nullptr : dateiIn(z);
  switch (rolle) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return QString::fromStdString(o ? o->name : d->name);
    case IstOrdnerRolle:
      return o != nullptr;
    case IdRolle:
      return QVariant::fromValue<qint64>(o ? o->id : d->id);
    case KennungRolle:
      return kennung(o != nullptr, o ? o->id : d->id);
    default:
      return {};
  }
}

Qt::ItemFlags OrdnerInhaltModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

}  // namespace vqkit
