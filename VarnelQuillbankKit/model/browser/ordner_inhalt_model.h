#pragma once
// The rows of one folder page: the folders, then the files, of the session's
// listing when it is that folder's. The model holds the session's shared
// lists themselves (no copy). A new listing is applied in place: rows that
// left are removed and new ones inserted as ranges, a new order of the rows
// that stay is one layout change (persistent indexes follow their records),
// and rows whose record changed get dataChanged. Only a listing that would
// take more than a few hundred ranges, or that names an id twice, resets.

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/session/liste.h"
#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {



// What the row and tile delegates read: the record behind a row.
class ZeilenQuelle {
 public:
  virtual ~ZeilenQuelle() = default;
  virtual const varnelcore::Folder* ordnerIn(int zeile) const = 0;
  virtual const varnelcore::FileItem* dateiIn(int zeile) const = 0;
};

class OrdnerInhaltModel : public QAbstractListModel, public ZeilenQuelle {
  Q_OBJECT
 public:
  enum Rolle { IstOrdnerRolle = Qt::UserRole + 1, IdRolle, KennungRolle };

  // ordnerId: the folder this page shows (0: the storage root).
  OrdnerInhaltModel(SessionModel* session, qint64 ordnerId, QObject* eltern = nullptr);

  int rowCount(const QModelIndex& eltern = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  qint64 ordnerId() const { return ordnerId_; }
  // Whether the session's listing is this folder's.
  bool geladen() const { return geladen_; }
  const Liste<varnelcore::Folder>& ordner() const { return ordner_.liste; }
  const Liste<varnelcore::FileItem>& dateien() const { return dateien_.liste; }
  // Row kinds: a folder row first, then file rows.
  bool istOrdner(int zeile) const { return zeile < ordner_.anzahl(); }
  const varnelcore::Folder* ordnerIn(int zeile) const override;
  const varnelcore::FileItem* dateiIn(int zeile) const override;
  // "o<id>" for a folder, "d<id>" for a file, in row order.
  QStringList kennungen() const;
  static QString kennung(bool istOrdner, qint64 id);

  // Re-reads the session (also called on its change signals).
  void aktualisieren();

 signals:
  void geladenChanged();

 private:
  // One kind of rows. While a new listing is applied, `zwischen` holds the
  // rows as announced so far (records of the old and the new list).
  template <class T>
  struct Teil {
    Liste<T> liste;
    std::vector<const T*> zwischen;
    bool wandelt = false;
    int anzahl() const { return int(wandelt ? zwischen.size() : liste.size()); }
    const T* in(int i) const {
      if (i < 0 || i >= anzahl()) return nullptr;
      return wandelt ? zwischen[std::size_t(i)] : &liste[std::size_t(i)];
    }
  };
  template <class T>
  static ZeilenPlan planen(const Liste<T>& alt, const Liste<T>& neu);
  template <class T>
  void anwenden(Teil<T>& teil, const Liste<T>& neu, const ZeilenPlan& plan, int versatz);

  QPointer<SessionModel> session_;
  const qint64 ordnerId_;
  bool geladen_ = false;
  Teil<varnelcore::Folder> ordner_;
  Teil<varnelcore::FileItem> dateien_;
};

}  // namespace vqkit
