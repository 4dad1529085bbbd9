#pragma once
// The page of one folder in the browser's stack: its folders and files from
// the session's listing, as tiles or rows.

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/session/session_model.h"
#include "VarnelQuillbankKit/browser/ort.h"

namespace vqkit {


class OrdnerInhaltModel;
class BrowserZustand;

// Paints the list rows of a folder page from the model's records.
class OrdnerZeilenDelegat : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class OrdnerSeite : public QWidget {
  Q_OBJECT
 public:
  // ziel: the folder (none: the storage root). zustand: the browser's state,
  // which the page reports its visibility to and pushes folders onto.
  OrdnerSeite(SessionModel* session, std::optional<OrdnerZiel> ziel, BrowserZustand* zustand,
              QWidget* eltern = nullptr);

  const std::optional<OrdnerZiel>& ziel() const { return ziel_; }
  qint64 ordnerId() const { return ziel_ ? ziel_->id : 0; }
  OrdnerInhaltModel* modell() const { return modell_; }
  QListView* ansicht() const { return ansicht_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void aktiviert(const QModelIndex& index);

  QPointer<SessionModel> session_;
  std::optional<OrdnerZiel> ziel_;
  QPointer<BrowserZustand> zustand_;
  OrdnerInhaltModel* modell_;
  QListView* ansicht_;
};

}  // namespace vqkit
