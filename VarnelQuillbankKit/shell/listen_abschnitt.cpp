/*
 * Provides the common frame of a list section: rows, footer, empty state, row menu, refresh and
 * confirmation. The inner model and delegate hold no data of their own but ask the section for row
 * count, texts and drawing. Showing the widget or triggering refresh calls laden; neuZeigen then
 * has to run once the rows have changed, because it resets the model and updates footer and empty
 * state together. A change of the session's busy state runs it too.
 */
#include "VarnelQuillbankKit/shell/listen_abschnitt.h"

#include <QAbstractListModel>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/shell/stil.h"

namespace vqkit {

// A thin adapter over the section's rows. It offers only tooltip and accessible text, since the
// delegate paints everything visible itself.
class ListenAbschnitt::Modell : public QAbstractListModel {
 public:
  explicit Modell(ListenAbschnitt* a) : QAbstractListModel(a), a_(a) {}
  // A valid parent has no children, which is what keeps the list flat.
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : a_->zeilen(); }
  QVariant data(const QModelIndex& i, int rolle) const override {
    // The row is checked against the current count because the section's rows can shrink before
    // neu has told the view.
    if (rolle == Qt::ToolTipRole && i.row() < a_->zeilen()) return tipText(a_->tooltip(i.row()));
    if (rolle == Qt::AccessibleTextRole && i.row() < a_->zeilen()) return a_->zugangsText(i.row());
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override { return i.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags; }
  // Nothing happens between the two calls as the rows live in the section and have already
  // changed; the reset makes the view ask again.
  void neu() {
    beginResetModel();
    endResetModel();
  }

 private:
  ListenAbschnitt* a_;
};

class ListenAbschnitt::Delegat : public QStyledItemDelegate {
 public:
  explicit Delegat(ListenAbschnitt* a) : QStyledItemDelegate(a), a_(a) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    // Saved and restored around each row, so a pen, font or clip set in zeichne does not carry
    // over into the next.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    a_->zeichne(*p, o.rect, i.row());
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, a_->zeilenHoehe()}; }

 private:
  ListenAbschnitt* a_;
};

ListenAbschnitt::ListenAbschnitt(SessionModel* session, LeerZustand* leer, QWidget* eltern)
    : QWidget(eltern), session_(session), leer_(leer) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  // Rows take the keyboard's focus; the Menu key and Shift+F10 open a row's
  // menu like a right click.
  liste_ = new ZeilenView(this);
  liste_->setObjectName(QStringLiteral("liste"));
  // The view may take one row's size for all, so zeilenHoehe must not differ between rows.
  liste_->setUniformItemSizes(true);
  liste_->setSelectionMode(QAbstractItemView::NoSelection);
  liste_->setFrameShape(QFrame::NoFrame);
  liste_->setContextMenuPolicy(Qt::CustomContextMenu);
  modell_ = new Modell(this);
  liste_->setModel(modell_);
  liste_->setItemDelegate(new Delegat(this));
  l->addWidget(liste_, 1);
  fuss_ = new QLabel(this);
  fuss_->setObjectName(QStringLiteral("fuss"));
  nurText(fuss_);
  fuss_->setFont(schrift(TextStil::footnote));
  fuss_->setContentsMargins(16, 6, 16, 8);
  fuss_->setWordWrap(true);
  sekundaererText(fuss_);
  l->addWidget(fuss_);
  // Takes ownership of the empty state. It stays out of the layout so that it can lie over the
  // list, which is why resizeEvent has to set its geometry.
  leer_->setParent(this);
  connect(liste_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex i = liste_->indexAt(pos);
    if (!i.isValid()) return;
    const auto aktionen = menue(i.row());
    if (aktionen.isEmpty()) return;
    auto* m = menueAus(aktionen, this);
    // Each request builds a new menu and popup returns at once, so the menu has to delete itself
    // when it closes.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(liste_->viewport()->mapToGlobal(pos));
  });
  connect(session_, &SessionModel::isBusyChanged, this, &ListenAbschnitt::neuZeigen);
  // Refresh runs the same load as showing the list.
  auto* neuLaden = new QAction(QStringLiteral("Aktualisieren"), this);
  neuLaden->setObjectName(QStringLiteral("aktualisieren"));
  neuLaden->setShortcuts(QKeySequence::Refresh);
  // Limits the shortcut to focus inside this section, so that several sections in one window do
  // not compete for the same key.
  neuLaden->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(neuLaden, &QAction::triggered, this, [this] { laden(); });
  addAction(neuLaden);
}

// Makes one spoken line of the tooltip and drops blank lines: "Bericht", an empty line and "2 MB"
// become "Bericht, 2 MB".
QString ListenAbschnitt::zugangsText(int zeile) const {
  return tooltip(zeile).split(u'\n', Qt::SkipEmptyParts).join(QStringLiteral(", "));
}

int ListenAbschnitt::zeilenHoehe() const { return int(vqkit::zeilenHoehe()); }

// The empty state depends on the busy flag as well as on the rows, hence the connection to
// isBusyChanged. It is raised last to lie above the list.
void ListenAbschnitt::neuZeigen() {
  modell_->neu();
  const auto f = fussText();
  fuss_->setVisible(f.has_value());
  if (f) fuss_->setText(*f);
  leer_->setVisible(leerZustandZeigen(leer(), session_->isBusy()));
  leer_->raise();
}

// Runs on every show, so coming back to a hidden section loads it again.
void ListenAbschnitt::showEvent(QShowEvent*) { laden(); }

void ListenAbschnitt::resizeEvent(QResizeEvent*) { leer_->setGeometry(rect()); }

// Returns at once; the answer arrives through finished. ende runs for either answer and ja only
// after a confirmation, so ja must carry what it needs itself and not read the pending item that
// ende has cleared.
void ListenAbschnitt::fragen(const QString& titel, const QString& nachricht, const QString& knopf,
                             std::function<void()> ja, std::function<void()> ende) {
  const Rueckfrage frage = rueckfrageBauen(this, titel, nachricht, knopf);
  auto* box = frage.box;
  auto* jaKnopf = frage.ja;
  box->setObjectName(QStringLiteral("bestaetigung"));
  connect(box, &QMessageBox::finished, this, [box, jaKnopf, ja, ende] {
    const bool bestaetigt = box->clickedButton() == jaKnopf;
    ende();  // the pending item is cleared before the operation runs
    if (bestaetigt) ja();
  });
  frage_ = box;
  box->open();
}

}  // namespace vqkit
