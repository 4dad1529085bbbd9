/*
 * Declares a flat list model that is also a ZeilenQuelle, so code that asks a row for its file or
 * folder can work with search hits.
 */
#pragma once
// The session's search hits as rows.

#include <QAbstractListModel>
#include <QPointer>

#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

class TrefferModel : public QAbstractListModel, public ZeilenQuelle {
  Q_OBJECT
 public:
  explicit TrefferModel(SessionModel* session, QObject* eltern = nullptr);
  int rowCount(const QModelIndex& eltern = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;
  const varnelcore::Folder* ordnerIn(int) const override { return nullptr; }
  const varnelcore::FileItem* dateiIn(int zeile) const override;

 private:
  // Becomes null when the session is destroyed; the hits in treffer_ stay readable.
  QPointer<SessionModel> session_;
  Liste<varnelcore::FileItem> treffer_;
};

}  // namespace vqkit
