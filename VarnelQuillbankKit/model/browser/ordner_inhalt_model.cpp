#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"

#include "VarnelCore/sichtbarer_name.h"

#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

namespace {
// Freeing the records of a large list is no work for the GUI thread: a
// list the page held last is released on a thread of its own, below the
// GUI thread's priority.
QThreadPool& aufraeumFaden() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

template <class T>
void freigeben(Liste<T>&& liste) {
  if (liste.size() < 1000) return;
  aufraeumFaden().start([l = std::move(liste)]() mutable {
    thread_local const bool niedriger = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5) == 0;
    (void)niedriger;
    l = Liste<T>();
  });
}
}  // namespace

template <class T>
std::shared_ptr<const ListenAbgleich> OrdnerInhaltModel::abgleichen(const Liste<T>& alt, const Liste<T>& neu) {
  if (alt.geteilt() == neu.geteilt()) return std::make_shared<const ListenAbgleich>();
  // The session sets a new listing against the one on display while it
  // builds it, and publishes the comparison with the list. Only a list set
  // against another one than this model shows (two listings published
  // before the model's turn came) is compared here.
  if (auto a = neu.abgleichGegen(alt)) return a;
  return std::make_shared<const ListenAbgleich>(gleicheListenAb(alt.werte(), neu.werte()));
}

template <class T>
void OrdnerInhaltModel::anwenden(Teil<T>& teil, const Liste<T>& neu, const ListenAbgleich& abgleich, int versatz) {
  if (teil.liste.geteilt() == neu.geteilt()) return;
  const ZeilenPlan& p = abgleich.plan;
  const int mitte = versatz + p.vorne;  // first middle row
  teil.alt = teil.liste;
  teil.vorne = p.vorne;
  teil.altHinten = int(teil.alt.size()) - p.hinten;
  auto& z = teil.mitte;
  z.clear();
  z.reserve(std::max(p.bleibt.size(), p.altIn.size()));
  for (int i = p.vorne; i < teil.altHinten; ++i) z.push_back(&teil.alt[std::size_t(i)]);
  teil.wandelt = true;

  planAnwenden(
      p, mitte, [&](int a, int e) { z.erase(z.begin() + a, z.begin() + e + 1); },
      [&](const std::vector<int>& nachZeile) {
        const int k = int(nachZeile.size());
        std::vector<const T*> neuOrdnung(static_cast<std::size_t>(k));
        for (int r = 0; r < k; ++r) neuOrdnung[std::size_t(nachZeile[std::size_t(r)])] = z[std::size_t(r)];
        std::copy(neuOrdnung.begin(), neuOrdnung.end(), z.begin());
      },
      [&](int a, int e) {
        std::vector<const T*> zeiger;
        zeiger.reserve(std::size_t(e - a + 1));
        for (int x = a; x <= e; ++x) zeiger.push_back(&neu[std::size_t(p.vorne + x)]);
        z.insert(z.begin() + a, zeiger.begin(), zeiger.end());
      });

  // Every row now has the id of the new list's row: rows whose record
  // changed are announced once the new list is shown.
  teil.liste = neu;
  teil.wandelt = false;
  std::vector<const T*>().swap(z);
  freigeben(std::exchange(teil.alt, Liste<T>()));
  geaendertMelden(abgleich.geaendert, versatz);
}

OrdnerInhaltModel::OrdnerInhaltModel(SessionModel* session, qint64 ordnerId, QObject* eltern)
    : ZeilenPlanModel(eltern), session_(session), ordnerId_(ordnerId) {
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
      const auto ao = abgleichen(ordner_.liste, o);
      const auto ad = abgleichen(dateien_.liste, d);
      const ZeilenPlan& po = ao->plan;
      const ZeilenPlan& pd = ad->plan;
      if (po.geht && pd.geht && po.schritte + pd.schritte <= kHoechsteZeilenSchritte) {
        anwenden(ordner_, o, *ao, 0);
        anwenden(dateien_, d, *ad, ordner_.anzahl());
      } else {
        beginResetModel();
        freigeben(std::exchange(ordner_.liste, o));
        freigeben(std::exchange(dateien_.liste, d));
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
    case Qt::DisplayRole: return varnelcore::sichtbarerName(QString::fromStdString(o ? o->name : d->name));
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
