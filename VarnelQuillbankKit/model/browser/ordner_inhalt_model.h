#pragma once
// The rows of one folder page: the folders, then the files, of the session's
// listing when it is that folder's. The model holds the session's shared
// lists themselves (no copy); a new listing with the same ids only changes
// the rows' data, anything else resets.

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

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
  const Liste<varnelcore::Folder>& ordner() const { return ordner_; }
  const Liste<varnelcore::FileItem>& dateien() const { return dateien_; }
  // Row kinds: a folder row first, then file rows.
  bool istOrdner(int zeile) const { return zeile < int(ordner_.size()); }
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
  QPointer<SessionModel> session_;
  const qint64 ordnerId_;
  bool geladen_ = false;
  Liste<varnelcore::Folder> ordner_;
  Liste<varnelcore::FileItem> dateien_;
};

}  // namespace vqkit
