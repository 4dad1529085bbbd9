#include "VarnelQuillbankKit/browser/ordner_seite.h"

#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/browser/browser_zustand.h"
#include "VarnelQuillbankKit/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

void OrdnerZeilenDelegat::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* m = qobject_cast<const OrdnerInhaltModel*>(index.model());
  if (!m) return;
  ZeilenZustand z;
  z.ausgewaehlt = option.state.testFlag(QStyle::State_Selected);
  if (const auto* o = m->ordnerIn(index.row())) {
    zeichneOrdnerZeile(*p, option.rect, o->id, QString::fromStdString(o->name), std::nullopt, o->is_favorite, z);
  } else if (const auto* d = m->dateiIn(index.row())) {
    if (const auto* h = DateiHandlungen::naechste(option.widget)) z.anteil = h->anteil(d->id);
    zeichneDateiZeile(*p, option.rect, *d, std::nullopt, QDateTime::currentDateTime(), z);
  }
}

QSize OrdnerZeilenDelegat::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {200, int(zeilenHoehe())};
}

OrdnerSeite::OrdnerSeite(SessionModel* session, std::optional<OrdnerZiel> ziel, BrowserZustand* zustand, QWidget* eltern)
    : QWidget(eltern),
      session_(session),
      ziel_(std::move(ziel)),
      zustand_(zustand),
      modell_(new OrdnerInhaltModel(session, ziel_ ? ziel_->id : 0, this)),
      ansicht_(new QListView(this)) {
  setObjectName(QStringLiteral("OrdnerSeite"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  ansicht_->setObjectName(QStringLiteral("OrdnerListe"));
  ansicht_->setModel(modell_);
  ansicht_->setItemDelegate(new OrdnerZeilenDelegat(ansicht_));
  ansicht_->setUniformItemSizes(true);
  ansicht_->setFrameShape(QFrame::NoFrame);
  ansicht_->setSelectionMode(QAbstractItemView::NoSelection);
  spalte->addWidget(ansicht_);
  connect(ansicht_, &QListView::clicked, this, &OrdnerSeite::aktiviert);
}

void OrdnerSeite::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (DateiHandlungen* h = DateiHandlungen::naechste(this))
    connect(h, &DateiHandlungen::laufendGeaendert, ansicht_->viewport(), qOverload<>(&QWidget::update),
            Qt::UniqueConnection);
  if (zustand_) zustand_->seiteSichtbar(ziel_);
}

void OrdnerSeite::aktiviert(const QModelIndex& index) {
  if (const auto* o = modell_->ordnerIn(index.row())) {
    if (zustand_) zustand_->oeffnen(Ort::ordner({o->id, QString::fromStdString(o->name)}));
  } else if (const auto* d = modell_->dateiIn(index.row())) {
    DateiHandlungen* h = DateiHandlungen::naechste(this);
    if (!h) return;
    QPointer<DateiHandlungen> schwach(h);
    h->oeffnen(*d, [schwach](const QString& datei) {
      if (schwach) schwach->vorschauZeigen()(datei);
    });
  }
}

}  // namespace vqkit
