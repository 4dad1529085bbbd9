#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"

#include <QTimer>

#include <algorithm>

#include "VarnelQuillbankKit/model/basis/sammlung.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

template <class T>
ZeilenPlan OrdnerInhaltModel::planen(const Liste<T>& alt, const Liste<T>& neu) {
  return planeZeilen<std::int64_t>(
      int(alt.size()), int(neu.size()), [&](int i) { return alt[std::size_t(i)].id; },
      [&](int j) { return neu[std::size_t(j)].id; });
}

template <class T>
void OrdnerInhaltModel::anwenden(Teil<T>& teil, const Liste<T>& neu, const ZeilenPlan& p, int versatz) {
  if (teil.liste.geteilt() == neu.geteilt()) return;
  const Liste<T> alt = teil.liste;
  const int mitte = versatz + p.vorne;  // first middle row
  auto& z = teil.zwischen;
  z.clear();
  z.reserve(std::max(alt.size(), neu.size()));
  for (const T& r : alt) z.push_back(&r);
  teil.wandelt = true;

  laufePlan(
      p,
      [&](int a, int e) {
        beginRemoveRows({}, mitte + a, mitte + e);
        z.erase(z.begin() + p.vorne + a, z.begin() + p.vorne + e + 1);
        endRemoveRows();
      },
      [&](const std::vector<int>& nachZeile) {
        const int k = int(nachZeile.size());
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<const T*> neuOrdnung(static_cast<std::size_t>(k));
        for (int r = 0; r < k; ++r) neuOrdnung[std::size_t(nachZeile[std::size_t(r)])] = z[std::size_t(p.vorne + r)];
        std::copy(neuOrdnung.begin(), neuOrdnung.end(), z.begin() + p.vorne);
        const auto [von, nach] =
            verschobeneIndizes(persistentIndexList(), mitte, nachZeile, [this](int z) { return index(z); });
        changePersistentIndexList(von, nach);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
      },
      [&](int a, int e) {
        beginInsertRows({}, mitte + a, mitte + e);
        std::vector<const T*> zeiger;
        zeiger.reserve(std::size_t(e - a + 1));
        for (int x = a; x <= e; ++x) zeiger.push_back(&neu[std::size_t(p.vorne + x)]);
        z.insert(z.begin() + p.vorne + a, zeiger.begin(), zeiger.end());
        endInsertRows();
      });

  // Every row now has the id of the new list's row: rows whose record
  // changed are announced once the new list is shown.
  std::vector<std::pair<int, int>> geaendert;
  for (std::size_t r = 0; r < z.size(); ++r) {
    const T* vorher = z[r];
    if (vorher == &neu[r] || *vorher == neu[r]) continue;
    const int zeile = versatz + int(r);
    if (!geaendert.empty() && geaendert.back().second == zeile - 1) geaendert.back().second = zeile;
    else geaendert.push_back({zeile, zeile});
  }
  teil.liste = neu;
  teil.wandelt = false;
  std::vector<const T*>().swap(z);
  if (int(geaendert.size()) > kHoechsteZeilenSchritte) {
    emit dataChanged(index(geaendert.front().first), index(geaendert.back().second));
  } else {
    for (const auto& [a, e] : geaendert) emit dataChanged(index(a), index(e));
  }
}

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
    if (!(o.geteilt() == ordner_.liste.geteilt() && d.geteilt() == dateien_.liste.geteilt())) {
      const ZeilenPlan po = planen(ordner_.liste, o);
      const ZeilenPlan pd = planen(dateien_.liste, d);
      if (po.geht && pd.geht && po.schritte + pd.schritte <= kHoechsteZeilenSchritte) {
        anwenden(ordner_, o, po, 0);
        anwenden(dateien_, d, pd, ordner_.anzahl());
      } else {
        beginResetModel();
        ordner_.liste = o;
        dateien_.liste = d;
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
  return eltern.isValid() ? 0 : ordner_.anzahl() + dateien_.anzahl();
}

const varnelcore::Folder* OrdnerInhaltModel::ordnerIn(int zeile) const { return ordner_.in(zeile); }

const varnelcore::FileItem* OrdnerInhaltModel::dateiIn(int zeile) const {
  return zeile < ordner_.anzahl() ? nullptr : dateien_.in(zeile - ordner_.anzahl());
}

QString OrdnerInhaltModel::kennung(bool istOrdner, qint64 id) {
  return (istOrdner ? QStringLiteral("o") : QStringLiteral("d")) + QString::number(id);
}

QStringList OrdnerInhaltModel::kennungen() const {
  QStringList k;
  k.reserve(rowCount());
  for (int i = 0; i < ordner_.anzahl(); ++i) k << kennung(true, ordner_.in(i)->id);
  for (int i = 0; i < dateien_.anzahl(); ++i) k << kennung(false, dateien_.in(i)->id);
  return k;
}

QVariant OrdnerInhaltModel::data(const QModelIndex& index, int rolle) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int z = index.row();
  const auto* o = ordnerIn(z);
  const auto* d = o ? nullptr : dateiIn(z);
  switch (rolle) {
    case Qt::DisplayRole:
      return QString::fromStdString(o ? o->name : d->name);
    case Qt::AccessibleTextRole: {
      // The name with what the row shows besides: the kind ("Ordner" for a
      // folder), the date and a file's size.
      const QDateTime jetzt = QDateTime::currentDateTimeUtc();
      return o ? zugangsText(*o, std::nullopt, jetzt) : zugangsText(*d, std::nullopt, jetzt);
    }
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
