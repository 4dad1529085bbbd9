/*
 * Shows folders as an indented list whose rows a delegate paints from the FolderNode each one
 * carries. Mouse, keyboard and screen reader end in the same two steps: oeffnen hands a folder's
 * id to the callback, umschalten starts the model's coroutine for it. Events of the list and its
 * viewport pass through eventFilter first, which sends them on to klick and taste and keeps track
 * of whether the focus mark shows. The model loads its root whenever the view is shown.
 */
#include "VarnelQuillbankKit/shell/folder_tree_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

// Both paint and klick take the chevron's place from here, so the drawn arrow and its hit area
// can't drift apart. A node at depth 2 starts at the row's left edge + 8 + 2 * kEinzug; sizeHint
// adds up the same parts and has to follow a change.
QRect OrdnerBaumDelegate::pfeilFlaeche(const QRect& zeile, int depth) {
  const int x = zeile.left() + 8 + depth * kEinzug;
  return QRect(x, zeile.center().y() - kPfeilHoehe / 2, kPfeilBreite, kPfeilHoehe);
}

QSize OrdnerBaumDelegate::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
  const QFontMetrics m(schrift(TextStil::body));
  // Deep trees grow wider than the list: it scrolls sideways.
  const int breite = 8 + n.depth * kEinzug + kPfeilBreite + 8 + 20 + 8 + std::min(m.horizontalAdvance(n.name), 400) + 16;
  // The row is never lower than the chevron's hit area, which pfeilFlaeche centres in it.
  return {std::max(breite, o.rect.width()), std::max(kPfeilHoehe, int(skaliert(36)))};
}

void OrdnerBaumDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (o.state & QStyle::State_MouseOver) {
    QColor h = quartaerFarbe();
    p->fillRect(o.rect, h);
  }
  if (fokusZeigen && (o.state & QStyle::State_HasFocus)) {
    p->setPen(QPen(Gestaltung::instanz().akzent(), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(QRectF(o.rect).adjusted(2, 2, -2, -2), 6, 6);
  }
  const QRect pfeil = pfeilFlaeche(o.rect, n.depth);
  // A folder without children gets no chevron but keeps its room: the symbol below is placed from
  // the chevron's right edge either way, so names of one depth line up.
  if (!n.ohneKinder) {
    const double k = skaliert(stilGroesse(TextStil::caption));
    // Expanded, the chevron points down (a quarter turn).
    const QPointF mitte = QRectF(pfeil).center();
    Symbol::zeichnen(*p, QRectF(mitte.x() - k / 2, mitte.y() - k / 2, k, k),
                     n.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), sekundaerFarbe());
  }
  const double ks = skaliert(18);
  const QRectF symbol(pfeil.right() + 8, o.rect.center().y() - ks / 2, ks, ks);
  Symbol::zeichnen(*p, symbol, QStringLiteral("folder.fill"), Gestaltung::instanz().akzent());
  const QFont f = schrift(TextStil::body);
  p->setFont(f);
  p->setPen(primaerFarbe());
  // At least 1 wide, so a row too narrow for its indent still gives a valid rectangle to elide
  // into.
  const QRectF text(symbol.right() + 8, o.rect.top(), std::max(1.0, o.rect.right() - symbol.right() - 16), o.rect.height());
  p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(n.name, Qt::ElideMiddle, text.width()));
  p->restore();
}

FolderTreeView::FolderTreeView(SessionModel* session, std::function<void(qint64)> openFolder, QWidget* eltern)
    : FolderTreeView(
          [s = QPointer<SessionModel>(session)](qint64 id) -> QCoro::Task<std::vector<varnelcore::Folder>> {
            // The pointer clears itself when the session is destroyed; a load begun after that
            // yields an empty list.
            if (!s) co_return std::vector<varnelcore::Folder>{};
            auto lauf = s->subfolders(id);
            auto ordner = co_await lauf;
            co_return ordner;
          },
          std::move(openFolder), eltern) {}

FolderTreeView::FolderTreeView(OrdnerBaumModel::Lader lader, std::function<void(qint64)> openFolder, QWidget* eltern)
    : QWidget(eltern), modell_(new OrdnerBaumModel(std::move(lader), this)), openFolder_(std::move(openFolder)) {
  setObjectName(rohwert(AppSection::ordner));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  liste_ = new ZeilenView(this);
  liste_->setObjectName(QStringLiteral("ordnerbaum"));
  liste_->setModel(modell_);
  delegate_ = new OrdnerBaumDelegate(liste_);
  liste_->setItemDelegate(delegate_);
  liste_->setSelectionMode(QAbstractItemView::NoSelection);
  liste_->setFrameShape(QFrame::NoFrame);
  liste_->setMouseTracking(true);
  liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  liste_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Mouse events arrive at the viewport, keys and focus changes at the list itself, so the filter
  // has to sit on both.
  liste_->viewport()->installEventFilter(this);
  liste_->installEventFilter(this);
  // For a screen reader a tree of folders: each node says whether it is
  // expanded and offers its chevron as the action "Aufklappen" or
  // "Zuklappen" beside opening.
  // The rows draw their focus mark themselves, and only while the keyboard
  // is used.
  liste_->setFokusRing(false);
  liste_->zeilenBeschreiben(
      QAccessible::Tree, QStringLiteral("Ordner"),
      [this](const QModelIndex& i) {
        const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
        ZeilenView::Zeile z;
        z.rolle = QAccessible::TreeItem;
        z.name = n.name;
        z.zustand.focusable = true;
        z.zustand.busy = modell_->laedt(n.id);
        z.aktionen = {QAccessibleActionInterface::pressAction()};
        if (!n.ohneKinder) {
          z.zustand.expandable = true;
          z.zustand.expanded = n.expanded;
          z.zustand.collapsed = !n.expanded;
          z.aktionen << (n.expanded ? QStringLiteral("Zuklappen") : QStringLiteral("Aufklappen"));
        }
        return z;
      },
      [this](const QModelIndex& i, const QString& aktion) {
        const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
        // Opening and the chevron's action are all a row offers, so whatever isn't the press
        // toggles. A further action would need its own branch here.
        if (aktion == QAccessibleActionInterface::pressAction())
          oeffnen(n.id);
        else
          umschalten(n.id);
      });
  l->addWidget(liste_);
  leer_ = new LeerZustand(QStringLiteral("Keine Ordner"), QStringLiteral("folder"), QString(), this);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(modell_, signal, this, &FolderTreeView::leerPruefen);
  // No row signal has come yet, so the starting state is set by hand.
  leerPruefen();
}

// The empty state belongs to no layout: it lies over the list, raised here and sized in
// resizeEvent.
void FolderTreeView::leerPruefen() {
  leer_->setVisible(modell_->nodes().empty());
  leer_->raise();
}

void FolderTreeView::showEvent(QShowEvent*) {
  // The model goes in as a parameter because a coroutine copies its parameters into its frame; a
  // capture would live only as long as the lambda object.
  starte([](OrdnerBaumModel* m) -> QCoro::Task<> {
    auto lauf = m->wurzelLaden();
    co_await lauf;
  }, modell_);
}

void FolderTreeView::resizeEvent(QResizeEvent*) { leer_->setGeometry(rect()); }

void FolderTreeView::klick(const QPoint& punkt) {
  const QModelIndex i = liste_->indexAt(punkt);
  if (!i.isValid()) return;
  const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
  // The chevron is tested first; a click elsewhere in the row opens the folder, as does one on the
  // empty chevron room of a childless row.
  if (!n.ohneKinder && OrdnerBaumDelegate::pfeilFlaeche(liste_->visualRect(i), n.depth).contains(punkt)) {
    umschalten(n.id);
    return;
  }
  oeffnen(n.id);
}

void FolderTreeView::umschalten(qint64 id) {
  starte([](OrdnerBaumModel* m, qint64 id) -> QCoro::Task<> {
    auto lauf = m->umschalten(id);
    co_await lauf;
  }, modell_, id);
}

void FolderTreeView::oeffnen(qint64 id) {
  if (openFolder_) openFolder_(id);
}

// Returns true for a key it has used up, which then never reaches the list's own key handling.
bool FolderTreeView::taste(QKeyEvent* e) {
  const QModelIndex i = liste_->currentIndex();
  // Shift stays allowed: some layouts type plus with it.
  if (!i.isValid() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  const int zeile = i.row();
  const auto n = i.data(OrdnerBaumModel::KnotenRolle).value<FolderNode>();
  const bool aufklappbar = !n.ohneKinder;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: oeffnen(n.id); return true;
    case Qt::Key_Right:
    case Qt::Key_Plus:
      // Right on a closed folder expands it; on an open one it steps to the first child, which is
      // the next row if that lies deeper (depth 1 followed by 2). If the next row is no deeper,
      // the current row stays. Plus only expands.
      if (aufklappbar && !n.expanded) {
        umschalten(n.id);
      } else if (e->key() == Qt::Key_Right && n.expanded && zeile + 1 < modell_->rowCount() &&
                 modell_->nodes()[std::size_t(zeile + 1)].depth > n.depth) {
        liste_->setCurrentIndex(modell_->index(zeile + 1));
      }
      return true;
    case Qt::Key_Left:
    case Qt::Key_Minus:
      // The reverse: an open folder collapses first, and only the next Left goes up to the
      // parent's row. A negative row from elternZeile means there is none, and nothing moves.
      if (aufklappbar && n.expanded) {
        umschalten(n.id);
      } else if (e->key() == Qt::Key_Left) {
        if (const int eltern = modell_->elternZeile(zeile); eltern >= 0)
          liste_->setCurrentIndex(modell_->index(eltern));
      }
      return true;
    default: return false;
  }
}

bool FolderTreeView::eventFilter(QObject* o, QEvent* e) {
  // A press hides the focus mark but isn't consumed, so the list still handles it.
  if (o == liste_->viewport() && e->type() == QEvent::MouseButtonPress && delegate_->fokusZeigen) {
    delegate_->fokusZeigen = false;
    liste_->viewport()->update();
  }
  if (o == liste_->viewport() && e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) {
      klick(m->position().toPoint());
      return true;
    }
  }
  if (o == liste_ && e->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason && !delegate_->fokusZeigen) {
    delegate_->fokusZeigen = true;
    liste_->viewport()->update();
  }
  // Any key brings the mark back, even one taste leaves alone; such a key goes on to the list.
  if (o == liste_ && e->type() == QEvent::KeyPress) {
    if (!delegate_->fokusZeigen) {
      delegate_->fokusZeigen = true;
      liste_->viewport()->update();
    }
    if (taste(static_cast<QKeyEvent*>(e))) return true;
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace vqkit
