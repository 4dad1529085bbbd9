#pragma once
// The rows of one folder page: the folders, then the files, of the session's
// listing when it is that folder's. The model holds the session's shared
// lists themselves (no copy). A new listing is applied in place: rows that
// left are removed and new ones inserted as ranges, a new order of the rows
// that stay is one layout change (persistent indexes follow their records),
// and rows whose record changed get dataChanged. Only a listing that would
// take more than a few hundred ranges, or that names an id twice, resets.
// The session sets each new listing against the one on display while it
// builds it, off the GUI thread; the model applies that comparison as it is,
// so one new file in 100,000 costs its row, not a pass over every record
// (a list it was not given a comparison for it compares itself). A list
// the model held last is freed off the GUI thread.

#include "VarnelQuillbankKit/model/basis/zeilen_plan_model.h"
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

class OrdnerInhaltModel : public ZeilenPlanModel, public ZeilenQuelle {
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
  // One kind of rows. While a new listing is applied, the rows as announced
  // so far are the old list's first `vorne` rows, then `mitte` (records of
  // the old and the new list), then the old list's rows from `altHinten` on:
  // a change costs its middle, not the whole list.
  template <class T>
  struct Teil {
    Liste<T> liste;
    Liste<T> alt;
    std::vector<const T*> mitte;
    int vorne = 0, altHinten = 0;
    bool wandelt = false;
    int anzahl() const {
      return wandelt ? vorne + int(mitte.size()) + int(alt.size()) - altHinten : int(liste.size());
    }
    const T* in(int i) const {
      if (i < 0 || i >= anzahl()) return nullptr;
      if (!wandelt) return &liste[std::size_t(i)];
      if (i < vorne) return &alt[std::size_t(i)];
      i -= vorne;
      if (i < int(mitte.size())) return mitte[std::size_t(i)];
      return &alt[std::size_t(altHinten + i - int(mitte.size()))];
    }
  };
  template <class T>
  static std::shared_ptr<const ListenAbgleich> abgleichen(const Liste<T>& alt, const Liste<T>& neu);
  template <class T>
  void anwenden(Teil<T>& teil, const Liste<T>& neu, const ListenAbgleich& abgleich, int versatz);

  QPointer<SessionModel> session_;
  const qint64 ordnerId_;
  bool geladen_ = false;
  Teil<varnelcore::Folder> ordner_;
  Teil<varnelcore::FileItem> dateien_;
};

}  // namespace vqkit
