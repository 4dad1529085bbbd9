/*
 * Builds and runs the widget for one folder: two delegates paint the same model as rows or as
 * tiles, and a stack switches between content, loading skeleton, load failure and empty folder.
 * Control converges on abgleichen(), which derives the whole visible state afresh from the
 * session, the model, the selection, the view setting and the search whenever one of them signals
 * a change. User actions go the other way, to the session, the transfer controller or the
 * selection, and their effects come back through those signals. Both delegates share one selection
 * object, one picture source and one controller. The constructor has to create the helpers before
 * the menus that connect to them, and calls abgleichen() last.
 */
#include "VarnelQuillbankKit/browser/ordner_seite.h"

#include <QGuiApplication>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/kachel.h"
#include "VarnelQuillbankKit/browser/ordner_hinzufuegen.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/merkmale.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using Sort = SessionModel::Sortierung;

// ---- delegates ----

namespace {
// The large symbol above the title of a state page, in the secondary colour.
class SymbolBild : public QWidget {
 public:
  SymbolBild(QString name, QWidget* eltern) : QWidget(eltern), name_(std::move(name)) {
    // The size is fixed when the widget is created, with fractions cut off by the int conversion.
    setFixedSize(int(skaliert(44)), int(skaliert(44)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is asked for at paint time and not stored, so a repaint uses whatever
    // sekundaerFarbe() returns by then.
    Symbol::zeichnen(p, QRectF(rect()), name_, sekundaerFarbe());
  }

 private:
  QString name_;
};

// Gives nullopt without a picture source, which is the case for a page built without a session.
// Callers hand on a pointer into the returned optional, so they must keep it in a local variable
// until drawing is done.
std::optional<QPixmap> bildFuer(BildQuelle* q, const varnelcore::FileItem& d) {
  return q ? q->bild(d.id, d.current_version, d.has_thumbnail) : std::nullopt;
}
}  // namespace

// The index's own model must be a ZeilenQuelle. With a proxy model in between that is not one
// itself, the cast gives null and the row stays blank.
void OrdnerZeilenDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* m = dynamic_cast<const ZeilenQuelle*>(index.model());
  if (!m) return;
  QRectF r = option.rect;
  const bool waehlt = auswahl && auswahl->selecting();
  ZeilenZustand z;
  const auto* o = m->ordnerIn(index.row());
  // A row is a folder or a file; the file is looked up only when there is no folder. If both are
  // null, no name or picture is drawn.
  const auto* d = o ? nullptr : m->dateiIn(index.row());
  if (waehlt) {
    // The mark is centred vertically, 12 pixels from the row's left edge. With an edge of 22 in a
    // row starting at 0 it spans 12 to 34, and the row's content then starts at 34. Only the left
    // edge moves, so the content gets narrower and is not pushed out on the right.
    const double kante = skaliert(22);
    const QRectF marke(r.left() + 12, r.center().y() - kante / 2, kante, kante);
    const bool an = o ? auswahl->enthaelt(true, o->id) : (d && auswahl->enthaelt(false, d->id));
    AuswahlMarke{an}.zeichnen(*p, marke);
    r.setLeft(marke.right());
  }
  const QDateTime jetzt = QDateTime::currentDateTime();
  if (o) {
    zeichneOrdnerZeile(*p, r, o->id, QString::fromStdString(o->name),
                       relativeDateText(QString::fromStdString(o->updated_at), false, jetzt), o->is_favorite, z);
  } else if (d) {
    if (handlungen) z.anteil = handlungen->anteil(d->id);
    // The pixmap must live until zeichneDateiZeile() returns, because z.bild points into this
    // optional.
    const auto bild = bildFuer(bilder, *d);
    z.bild = bild ? &*bild : nullptr;
    zeichneDateiZeile(*p, r, *d, std::nullopt, jetzt, z);
  }
  if (fokusRing && (option.state & QStyle::State_HasFocus)) {
    // The ring the app's lists draw around the current place.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The ring follows option.rect and not r, so it also encloses the selection mark. Inset by 2
    // with a pen 2 wide, its stroke covers 1 to 3 pixels from the row's edge and is not clipped.
    p->setPen(QPen(Gestaltung::instanz().akzent(), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
    p->restore();
  }
}

// The height does not depend on the index. The page turns on uniform item sizes for its view, so a
// height that varied by row would break the layout.
QSize OrdnerZeilenDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {200, int(zeilenHoehe())};
}

// The cap takes effect once skaliert(84) exceeds 151.2, which is 1.8 times 84: a scaled value of
// 126 is used as it is, one of 168 becomes 151.2.
double KachelDelegate::feld() { return std::min(skaliert(84), 151.2); }
// Has no upper limit, unlike feld(), so at large scales the column keeps growing while the picture
// field stays the same.
double KachelDelegate::spaltenBreite() { return skaliert(104); }

// Adds the space that paint() takes off again: 6 pixels on the left and right, 28 at the bottom. A
// column width of 104 gives a cell 116 wide. Rounding up keeps a fractional tile from being larger
// than its cell.
QSize KachelDelegate::zelle() const {
  return {int(std::ceil(spaltenBreite() + 12)), int(std::ceil(kachelHoehe(feld(), 2) + 28))};
}

void KachelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* m = dynamic_cast<const ZeilenQuelle*>(index.model());
  if (!m) return;
  // Must match the 12 and 28 added in zelle(); if one changes without the other, tiles are
  // squeezed or the gaps between them shift.
  const QRectF zelle = QRectF(option.rect).adjusted(6, 0, -6, -28);
  Kachel k;
  k.feld = feld();
  const bool waehlt = auswahl && auswahl->selecting();
  const QDateTime jetzt = QDateTime::currentDateTime();
  std::optional<double> anteil;
  std::optional<QPixmap> bild;
  if (const auto* o = m->ordnerIn(index.row())) {
    k.titel = QString::fromStdString(o->name);
    k.favorit = o->is_favorite;
    // Folders get the negated id, so a folder and a file with the same number stay distinct:
    // folder 7 becomes -7, file 7 stays 7.
    k.id = -o->id;
    // Set only while selecting; otherwise the field keeps its default, so a tile outside the
    // selection mode differs from one that is merely not selected.
    if (waehlt) k.ausgewaehlt = auswahl->enthaelt(true, o->id);
  } else if (const auto* d = m->dateiIn(index.row())) {
    k.titel = QString::fromStdString(d->name);
    k.zeilen << relativeDateText(QString::fromStdString(d->updated_at), true, jetzt) << byteText(d->size);
    k.favorit = d->is_favorite;
    // Points at the model's own record, which is enough because the tile is drawn before this call
    // returns.
    k.symbol.datei = d;
    k.id = d->id;
    if (waehlt) k.ausgewaehlt = auswahl->enthaelt(false, d->id);
    if (handlungen) anteil = handlungen->anteil(d->id);
    bild = bildFuer(bilder, *d);
  } else {
    // A row that is neither folder nor file leaves its cell empty.
    return;
  }
  zeichneKachel(*p, zelle, k, bild ? &*bild : nullptr, anteil);
}

// Same size as the grid that ansichtAbgleichen() sets, so hint and grid cannot disagree.
QSize KachelDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return zelle(); }

// ---- the page ----

OrdnerSeite::OrdnerSeite(SessionModel* session, std::optional<OrdnerZiel> ziel, BrowserZustand* zustand,
                         DateiHandlungen* handlungen, QWidget* eltern)
    : QWidget(eltern),
      session_(session),
      ziel_(std::move(ziel)),
      zustand_(zustand),
      handlungen_(handlungen),
      modell_(new OrdnerInhaltModel(session, ziel_ ? ziel_->id : 0, this)),
      auswahl_(new OrdnerAuswahl(this)),
      ansicht_(new ZeilenView),
      zeilen_(new OrdnerZeilenDelegate(this)),
      kacheln_(new KachelDelegate(this)) {
  setObjectName(QStringLiteral("OrdnerSeite"));
  if (session_) {
    // Created without a parent, so the page owns it and the destructor deletes it. Without a
    // session both pointers stay null and the delegates paint without pictures.
    abruf_ = new SessionThumbnailAbruf(session_);
    lader_ = new ThumbnailLader(abruf_, this);
    zeilen_->bilder = lader_;
    kacheln_->bilder = lader_;
    // Repaints the whole viewport, since the handler does not work out which row the picture
    // belongs to. The delegates ask the loader again while painting.
    connect(lader_, &ThumbnailLader::bildDa, ansicht_, [this] { ansicht_->viewport()->update(); });
  }
  // Both delegates get the same selection object, so marks survive a change between rows and
  // tiles.
  zeilen_->auswahl = auswahl_;
  kacheln_->auswahl = auswahl_;
  zeilen_->handlungen = handlungen;
  kacheln_->handlungen = handlungen;
  if (handlungen)
    connect(handlungen, &DateiHandlungen::laufendGeaendert, ansicht_->viewport(), qOverload<>(&QWidget::update));

  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);

  // The page's own bar: "Mehr", or the selection bar while selecting.
  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(8, 2, 8, 2);
  leiste->addStretch(1);
  mehrKnopf_ = new QToolButton(this);
  mehrKnopf_->setObjectName(QStringLiteral("MehrKnopf"));
  mehrKnopf_->setText(QStringLiteral("Mehr"));
  mehrKnopf_->setToolTip(QStringLiteral("Mehr"));
  farbenFolgen(mehrKnopf_, [k = mehrKnopf_] {
    k->setIcon(Symbol::icon(QStringLiteral("ellipsis.circle"), QGuiApplication::palette().color(QPalette::ButtonText)));
  });
  alsMenueKnopf(mehrKnopf_);
  mehrKnopf_->setAutoRaise(true);
  leiste->addWidget(mehrKnopf_);
  // Has to run before the next line, because it creates auswahlLeiste_.
  baueAuswahlLeiste();
  leiste->addWidget(auswahlLeiste_);
  spalte->addLayout(leiste);

  // The folder's content in its states.
  auto* inhalt = new QWidget;
  // The pages of this stack are chosen by widget pointer in abgleichen(), so the order in which
  // they are added does not matter there.
  stapel_ = new QStackedLayout(inhalt);
  inhaltSeite_ = new QWidget;
  auto* inhaltSpalte = new QVBoxLayout(inhaltSeite_);
  inhaltSpalte->setContentsMargins(0, 0, 0, 0);
  inhaltSpalte->setSpacing(0);
  ansicht_->setObjectName(QStringLiteral("OrdnerAnsicht"));
  ansicht_->setModel(modell_);
  // Lets the view measure one item and use that size for the rest, which keeps large folders quick
  // to lay out. It holds because neither delegate's size hint depends on the row.
  ansicht_->setUniformItemSizes(true);
  ansicht_->setFrameShape(QFrame::NoFrame);
  // Qt's own selection stays off; what is selected is kept in auswahl_ and drawn by the delegates.
  ansicht_->setSelectionMode(QAbstractItemView::NoSelection);
  ansicht_->setContextMenuPolicy(Qt::DefaultContextMenu);
  ansicht_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Context menu events for the rows arrive at the viewport, not at the view, so the filter has to
  // sit there.
  ansicht_->viewport()->installEventFilter(this);
  ansicht_->setAccessibleName(QStringLiteral("Dateien"));
  connect(ansicht_, &QListView::clicked, this, &OrdnerSeite::aktivieren);
  // Return or Enter on a row opens it like a click (toggles it while selecting).
  connect(ansicht_, &ZeilenView::geoeffnet, this, &OrdnerSeite::aktivieren);
  inhaltSpalte->addWidget(ansicht_, 1);
  fuss_ = new QLabel(inhaltSeite_);
  fuss_->setObjectName(QStringLiteral("OrdnerFuss"));
  fuss_->setAlignment(Qt::AlignCenter);
  fuss_->setContentsMargins(0, 8, 0, 8);
  QFont ff = schrift(TextStil::subheadline);
  ff.setWeight(QFont::DemiBold);
  fuss_->setFont(ff);
  inhaltSpalte->addWidget(fuss_);
  // Under the count: the live connection and the time of the last listing.
  stand_ = new StandZeile(session_, inhaltSeite_);
  stand_->setContentsMargins(16, 0, 16, 12);
  inhaltSpalte->addWidget(stand_);
  arbeitet_ = new QLabel(QStringLiteral("Wird geladen …"), inhaltSeite_);
  arbeitet_->setObjectName(QStringLiteral("ArbeitetAnzeige"));
  arbeitet_->setAlignment(Qt::AlignCenter);
  arbeitet_->hide();
  inhaltSpalte->addWidget(arbeitet_);
  // The chip shows only for loads longer than a quarter second.
  arbeitetTakt_ = new QTimer(this);
  arbeitetTakt_->setSingleShot(true);
  // abgleichen() starts and stops this timer; a load that ends earlier stops it before the label
  // ever shows.
  arbeitetTakt_->setInterval(250);
  connect(arbeitetTakt_, &QTimer::timeout, arbeitet_, &QWidget::show);
  stapel_->addWidget(inhaltSeite_);

  // While the first page of the folder loads: grey rows or tiles.
  auto* platzhalter = new QWidget;
  platzhalter->setObjectName(QStringLiteral("Platzhalter"));
  // The surrounding widget is not kept in a member; abgleichen() gets it back as
  // platzhalter_->parentWidget().
  platzhalter_ = new QStackedLayout(platzhalter);
  platzhalterListe_ = new PlatzhalterListe(6);
  platzhalterListe_->setObjectName(QStringLiteral("PlatzhalterListe"));
  platzhalter_->addWidget(platzhalterListe_);
  platzhalterRaster_ = new PlatzhalterRaster(KachelDelegate::feld(), KachelDelegate::spaltenBreite(), 6);
  platzhalterRaster_->setObjectName(QStringLiteral("PlatzhalterRaster"));
  platzhalter_->addWidget(platzhalterRaster_);
  stapel_->addWidget(platzhalter);

  QLabel* ngTitel = nullptr;
  nichtGeladen_ = baueLeerSeite(QStringLiteral("Ordner nicht geladen"), QStringLiteral("exclamationmark.icloud"),
                                QStringLiteral("Der Inhalt ließ sich nicht abrufen."), &ngTitel);
  nichtGeladen_->setObjectName(QStringLiteral("OrdnerNichtGeladen"));
  auto* erneut = new QPushButton(QStringLiteral("Erneut versuchen"), nichtGeladen_);
  erneut->setObjectName(QStringLiteral("ErneutVersuchen"));
  connect(erneut, &QPushButton::clicked, this, &OrdnerSeite::ordnerNeuLaden);
  // Position 4 follows from the layout of baueLeerSeite(): stretch 0, symbol 1, title 2, text 3,
  // stretch 4. The button lands between the text and the lower stretch and so stays in the centred
  // block.
  static_cast<QVBoxLayout*>(nichtGeladen_->layout())->insertWidget(4, erneut, 0, Qt::AlignCenter);
  stapel_->addWidget(nichtGeladen_);

  leer_ = baueLeerSeite(QString(), QStringLiteral("folder"), QStringLiteral("Lade Dateien hoch oder lege einen Ordner an."),
                        &leerTitel_);
  leer_->setObjectName(QStringLiteral("OrdnerLeer"));
  stapel_->addWidget(leer_);

  const SuchZustand suche{zustand_};
  mitSuche_ = new MitSuche(session_, suche, inhalt, this);
  mitSuche_->ergebnisse()->setHandlungen(handlungen);
  // Search hits leave through the page's own signals, so the owner handles a hit and a row in the
  // same way.
  connect(mitSuche_->ergebnisse(), &SuchErgebnisse::aktiviert, this, &OrdnerSeite::aktiviert);
  connect(mitSuche_->ergebnisse(), &SuchErgebnisse::kontextmenueAngefragt, this, &OrdnerSeite::kontextmenueAngefragt);
  spalte->addWidget(mitSuche_, 1);

  // Must exist before the buttons below and baueMehr() connect to it, and before the first
  // abgleichen(), which calls it without a null check.
  hinzufuegen_ = new OrdnerHinzufuegen(session_, this);
  auto* hochladen = new QPushButton(QStringLiteral("Dateien hochladen"), leer_);
  hochladen->setObjectName(QStringLiteral("DateienHochladen"));
  connect(hochladen, &QPushButton::clicked, hinzufuegen_, &OrdnerHinzufuegen::dateienWaehlen);
  auto* neuerOrdner = new QPushButton(QStringLiteral("Neuer Ordner"), leer_);
  neuerOrdner->setObjectName(QStringLiteral("LeerNeuerOrdner"));
  neuerOrdner->setFlat(true);
  connect(neuerOrdner, &QPushButton::clicked, hinzufuegen_, &OrdnerHinzufuegen::neuerOrdnerFragen);
  auto* ls = static_cast<QVBoxLayout*>(leer_->layout());
  // Same positions as on the failure page: the upload button takes 4, the new folder button 5, and
  // the lower stretch moves to 6.
  ls->insertWidget(4, hochladen, 0, Qt::AlignCenter);
  ls->insertWidget(5, neuerOrdner, 0, Qt::AlignCenter);
  // The whole page takes drops, not just the list, so files can also be dropped while the empty
  // page shows.
  hinzufuegen_->setAblageFlaeche(this);

  baueMehr();

  auto* neu = new QAction(this);
  neu->setShortcuts(QKeySequence::Refresh);
  // The refresh key works only while the focus is inside this page. With a window-wide shortcut,
  // several pages in one window would claim the same key and Qt would treat it as ambiguous.
  neu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(neu, &QAction::triggered, this, &OrdnerSeite::ordnerNeuLaden);
  addAction(neu);

  connect(&AnsichtEinstellung::instanz(), &AnsichtEinstellung::geaendert, this, &OrdnerSeite::abgleichen);
  connect(modell_, &QAbstractItemModel::modelReset, this, &OrdnerSeite::abgleichen);
  connect(modell_, &QAbstractItemModel::rowsInserted, this, &OrdnerSeite::abgleichen);
  connect(modell_, &QAbstractItemModel::rowsRemoved, this, &OrdnerSeite::abgleichen);
  connect(modell_, &OrdnerInhaltModel::geladenChanged, this, &OrdnerSeite::abgleichen);
  // The selection affects three things: the bars, the marks the delegates paint and the title,
  // which is built from the number selected.
  connect(auswahl_, &OrdnerAuswahl::geaendert, this, [this] {
    abgleichen();
    ansicht_->viewport()->update();
    emit titelGeaendert();
  });
  if (session_) {
    // The list can be looped over because its entries share one member pointer type; a signal with
    // a different signature would not compile here and needs its own connect.
    for (auto sig : {&SessionModel::isBusyChanged, &SessionModel::standChanged, &SessionModel::errorMessageChanged,
                     &SessionModel::currentFolderIdChanged, &SessionModel::sortierungChanged,
                     &SessionModel::sortAufsteigendChanged, &SessionModel::ordnerGekuerztChanged,
                     &SessionModel::nurErsteSeiteChanged})
      connect(session_, sig, this, &OrdnerSeite::abgleichen);
    // Another folder was listed: the selection ends.
    connect(session_, &SessionModel::currentFolderIdChanged, auswahl_, &OrdnerAuswahl::beenden);
    connect(session_, &SessionModel::rootNameChanged, this, &OrdnerSeite::titelGeaendert);
  }
  if (zustand_) connect(zustand_, &BrowserZustand::sucheChanged, this, &OrdnerSeite::abgleichen);
  // Sets the first state, including the view's delegate, which nothing above installs. It stays at
  // the end because it uses nearly all the widgets built before it.
  abgleichen();
}

// abruf_ has no parent that would free it. Without a session it is null, and deleting null does
// nothing.
OrdnerSeite::~OrdnerSeite() { delete abruf_; }

// Builds a page without a parent; the caller hands it over by adding it to the stack. The order of
// the items is part of the contract, because callers insert buttons by position. titelLabel may be
// null if the title is not needed later.
QWidget* OrdnerSeite::baueLeerSeite(const QString& titel, const QString& symbol, const QString& text,
                                    QLabel** titelLabel) {
  auto* w = new QWidget;
  auto* s = new QVBoxLayout(w);
  s->addStretch(1);
  auto* bild = new SymbolBild(symbol, w);
  bild->setObjectName(QStringLiteral("Symbol"));
  s->addWidget(bild, 0, Qt::AlignCenter);
  auto* t = new FremdText(titel, w);
  QFont f = schrift(TextStil::title3);
  f.setBold(true);
  t->setFont(f);
  t->setAlignment(Qt::AlignCenter);
  s->addWidget(t);
  auto* b = new QLabel(text, w);
  b->setAlignment(Qt::AlignCenter);
  b->setForegroundRole(QPalette::PlaceholderText);
  b->setWordWrap(true);
  s->addWidget(b);
  s->addStretch(1);
  if (titelLabel) *titelLabel = t;
  return w;
}

// Needs mehrKnopf_, hinzufuegen_ and auswahl_ to exist. It only creates and connects the entries;
// mehrAbgleichen() sets what is enabled or checked.
void OrdnerSeite::baueMehr() {
  mehr_ = new QMenu(mehrKnopf_);
  mehr_->setObjectName(QStringLiteral("MehrMenue"));
  const QColor farbe = palette().color(QPalette::Text);
  auto* hinzu = new QMenu(QStringLiteral("Hinzufügen"), mehr_);
  hinzu->setObjectName(QStringLiteral("HinzufuegenMenue"));
  hinzu->setIcon(Symbol::icon(QStringLiteral("plus"), farbe));
  auto* fotos = hinzu->addAction(Symbol::icon(QStringLiteral("photo.on.rectangle"), farbe), QStringLiteral("Fotos und Videos"));
  fotos->setObjectName(QStringLiteral("fotosUndVideos"));
  connect(fotos, &QAction::triggered, hinzufuegen_, &OrdnerHinzufuegen::fotosWaehlen);
  auto* dateien = hinzu->addAction(Symbol::icon(QStringLiteral("folder"), farbe), QStringLiteral("Aus Dateien"));
  dateien->setObjectName(QStringLiteral("ausDateien"));
  connect(dateien, &QAction::triggered, hinzufuegen_, &OrdnerHinzufuegen::dateienWaehlen);
  // Keeps the action that stands for the submenu, so that disabling it blocks the whole submenu at
  // once.
  hinzufuegenMenue_ = mehr_->addMenu(hinzu);
  neuerOrdner_ = mehr_->addAction(Symbol::icon(QStringLiteral("folder.badge.plus"), farbe), QStringLiteral("Neuer Ordner"));
  neuerOrdner_->setObjectName(QStringLiteral("neuerOrdner"));
  connect(neuerOrdner_, &QAction::triggered, hinzufuegen_, &OrdnerHinzufuegen::neuerOrdnerFragen);
  auswaehlen_ = mehr_->addAction(Symbol::icon(QStringLiteral("checkmark.circle"), farbe), QStringLiteral("Auswählen"));
  auswaehlen_->setObjectName(QStringLiteral("auswaehlen"));
  connect(auswaehlen_, &QAction::triggered, auswahl_, &OrdnerAuswahl::beginnen);

  mehr_->addSection(QStringLiteral("Ansicht"));
  auto* gruppe = new QActionGroup(mehr_);
  symbole_ = mehr_->addAction(Symbol::icon(QStringLiteral("square.grid.2x2"), farbe), QStringLiteral("Symbole"));
  symbole_->setObjectName(QStringLiteral("symbole"));
  listeAktion_ = mehr_->addAction(Symbol::icon(QStringLiteral("list.bullet"), farbe), QStringLiteral("Liste"));
  listeAktion_->setObjectName(QStringLiteral("liste"));
  // An action group is exclusive by default, so choosing one view unchecks the other.
  for (QAction* a : {symbole_, listeAktion_}) {
    a->setCheckable(true);
    gruppe->addAction(a);
  }
  // Uses triggered and not toggled: setChecked() in mehrAbgleichen() does not emit triggered, so
  // syncing the check marks cannot write the setting again.
  connect(symbole_, &QAction::triggered, this, [] { AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole")); });
  connect(listeAktion_, &QAction::triggered, this, [] { AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste")); });

  mehr_->addSection(QStringLiteral("Sortieren nach"));
  // The entries go into sortAktionen_ in the order of sortierEintraege(); mehrAbgleichen() pairs
  // the two by index and depends on that.
  for (const auto& [schluessel, titel] : sortierEintraege()) {
    auto* a = mehr_->addAction(titel);
    a->setObjectName(QStringLiteral("sortierung-") + SessionModel::rohwert(schluessel));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, k = schluessel] {
      if (!session_) return;
      const auto [neu, auf] = sortierungNach(session_->sortierung(), session_->sortAufsteigend(), k);
      // The coroutine lambda captures nothing and takes what it needs as parameters. Parameters
      // are copied into the coroutine's frame, whereas captures would live in the temporary lambda
      // object and be gone after the first suspension. The other coroutines here follow the same
      // pattern.
      starte([](QPointer<SessionModel> s, Sort k, bool auf) -> QCoro::Task<> {
        auto t = s->setSort(k, auf);
        co_await t;
      }, session_, neu, auf);
    });
    sortAktionen_ << a;
  }
  mehrKnopf_->setMenu(mehr_);
}

void OrdnerSeite::baueAuswahlLeiste() {
  auswahlLeiste_ = new QWidget(this);
  auswahlLeiste_->setObjectName(QStringLiteral("AuswahlLeiste"));
  auto* zeile = new QHBoxLayout(auswahlLeiste_);
  zeile->setContentsMargins(0, 0, 0, 0);
  const QColor farbe = palette().color(QPalette::ButtonText);
  // A null symbol makes a plain text button that is also left out of auswahlKnoepfe_. That way
  // "Fertig" stays usable with nothing selected, while the others are disabled.
  auto knopf = [&](const QString& text, const char* symbol, const QString& name, auto tun) {
    auto* k = new QToolButton(auswahlLeiste_);
    k->setObjectName(name);
    k->setText(text);
    k->setToolTip(text);
    if (symbol) {
      k->setIcon(Symbol::icon(QString::fromLatin1(symbol), name == QLatin1String("auswahlLoeschen") ? QColor(Qt::red) : farbe));
      k->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    k->setAutoRaise(true);
    connect(k, &QToolButton::clicked, this, tun);
    zeile->addWidget(k);
    if (symbol) auswahlKnoepfe_ << k;
  };
  // Passes the selected entries on for a move (true) or a copy (false). The list is read before
  // the selection ends, and that order must stay. The selection ends even when there is no
  // controller.
  auto zielwahl = [this](bool bewegen) {
    if (handlungen_) handlungen_->setZielwahl(Zielwahl{bewegen, auswahl_->liste()});
    auswahl_->beenden();
  };
  knopf(QStringLiteral("Bewegen"), "folder", QStringLiteral("auswahlBewegen"), [zielwahl] { zielwahl(true); });
  knopf(QStringLiteral("Kopieren"), "doc.on.doc", QStringLiteral("auswahlKopieren"), [zielwahl] { zielwahl(false); });
  // The list is taken at the click, so toggling rows afterwards does not change what is sent. The
  // selection ends only when the request has finished; by then the page may be gone, hence the
  // QPointer and its check.
  knopf(QStringLiteral("Favorit"), "star", QStringLiteral("auswahlFavorit"), [this] {
    if (!session_) return;
    starte([](QPointer<SessionModel> s, QPointer<OrdnerAuswahl> a, std::vector<SessionModel::Auswahl> l) -> QCoro::Task<> {
      auto t = s->favoriteItems(std::move(l));
      co_await t;
      if (a) a->beenden();
    }, session_, auswahl_, auswahl_->liste());
  });
  // The entries are read when a tag is picked, not when the dialog opens. open() returns at once,
  // so the dialog lives on the heap, deletes itself on closing and is a child of the page whose
  // this pointer its callback uses.
  knopf(QStringLiteral("Tag"), "tag", QStringLiteral("auswahlTag"), [this] {
    auto* picker = new TagPicker(session_, [this](qint64 tag) {
      if (!session_) return;
      starte([](QPointer<SessionModel> s, QPointer<OrdnerAuswahl> a, std::vector<SessionModel::Auswahl> l, qint64 t) -> QCoro::Task<> {
        auto lauf = s->tagFiles(std::move(l), t);
        co_await lauf;
        if (a) a->beenden();
      }, session_, auswahl_, auswahl_->liste(), tag);
    }, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
  });
  knopf(QStringLiteral("Löschen"), "trash", QStringLiteral("auswahlLoeschen"), [this] {
    // Copied first, because the selection ends before the entries are handed over.
    auto liste = auswahl_->liste();
    auswahl_->beenden();
    if (handlungen_) handlungen_->inPapierkorb(std::move(liste), std::nullopt);
  });
  knopf(QStringLiteral("Fertig"), nullptr, QStringLiteral("auswahlFertig"), [this] { auswahl_->beenden(); });
  auswahlLeiste_->hide();
}

QWidget* OrdnerSeite::platzhalter() const { return platzhalter_->currentWidget(); }

bool OrdnerSeite::auswahlModus() const { return auswahl_->selecting(); }

// The inputs change with the selection and the session's root name; the constructor ties both to
// titelGeaendert(), so owners know when to ask again.
QString OrdnerSeite::titel() const {
  return seitenTitel(auswahl_->selecting(), auswahl_->selected().size(), ziel_, wurzelName(session_));
}

// Works out everything from the current state and remembers no previous step beyond the running
// timer, so it can be called repeatedly and in any order of signals. A new input to the page's
// look needs a signal connected to this method.
void OrdnerSeite::abgleichen() {
  // The session has one current folder, so a page counts as loaded only while its own folder is
  // that one. A page without ziel_ compares with id 0.
  const bool geladen = session_ && session_->currentFolderId() == ordnerId();
  const bool leer = modell_->rowCount() == 0;
  const bool sucht = zustand_ && zustand_->sucht();
  const bool liste = AnsichtEinstellung::instanz().liste();
  const bool busy = session_ && session_->isBusy();
  SeitenLage lage;
  lage.sucht = sucht;
  lage.geladen = geladen;
  lage.busy = busy;
  lage.leer = leer;
  lage.stand = session_ && session_->stand().has_value();
  lage.fehler = session_ && session_->errorMessage().has_value();
  lage.liste = liste;
  inhalt_ = seitenInhalt(lage);
  switch (inhalt_) {
    // These share one stack page: rows and tiles differ only in the delegate that
    // ansichtAbgleichen() installs.
    case SeitenInhalt::suche:
    case SeitenInhalt::liste:
    case SeitenInhalt::kacheln: stapel_->setCurrentWidget(inhaltSeite_); break;
    case SeitenInhalt::laden:
      platzhalter_->setCurrentWidget(liste ? platzhalterListe_ : platzhalterRaster_);
      stapel_->setCurrentWidget(platzhalter_->parentWidget());
      break;
    case SeitenInhalt::nichtGeladen: stapel_->setCurrentWidget(nichtGeladen_); break;
    case SeitenInhalt::leer:
      // Three cases: a target with a non-zero id uses its own name, a target with id 0 the root's
      // name, and no target the general text. A folder named Fotos gives zitat("Fotos") followed
      // by " ist leer".
      leerTitel_->setText(ziel_ ? zitat(ziel_->id != 0 ? ziel_->name : wurzelName(session_)) +
                                      QStringLiteral(" ist leer")
                                : QStringLiteral("Noch keine Dateien"));
      stapel_->setCurrentWidget(leer_);
      break;
  }
  ansichtAbgleichen();
  mehrAbgleichen();
  fussAbgleichen();
  // Meant for reloading a folder whose rows are already visible; without rows, the stack's other
  // pages show the state instead.
  const bool arbeitet = busy && geladen && !leer && !sucht;
  if (!arbeitet) {
    arbeitetTakt_->stop();
    // The timer is started only if it is neither running nor has already shown the label. Calls
    // come often during a load, and each restart would push the moment back: with calls at 0, 100
    // and 200 ms the label still appears at 250 ms, not at 450.
    arbeitet_->hide();
  } else if (!arbeitet_->isVisible() && !arbeitetTakt_->isActive()) {
    arbeitetTakt_->start();
  }
  // Keeps the helper's drop check and target in step with the page, so new content goes to the
  // folder shown here.
  hinzufuegen_->setGeladen(geladen);
  hinzufuegen_->setZiel(ziel_ ? ziel_->name : QString(), ordnerId());
}

void OrdnerSeite::ansichtAbgleichen() {
  const bool liste = AnsichtEinstellung::instanz().liste();
  if (liste) {
    // The installed delegate doubles as the record of the current mode. The settings are written
    // only on a real change, so the frequent calls from abgleichen() cause no new layout.
    if (ansicht_->itemDelegate() != zeilen_) {
      ansicht_->setItemDelegate(zeilen_);
      ansicht_->setViewMode(QListView::ListMode);
      ansicht_->setFlow(QListView::TopToBottom);
      ansicht_->setWrapping(false);
      // An empty size switches the grid off; otherwise the rows would stay in the cells left over
      // from the tiles.
      ansicht_->setGridSize(QSize());
      ansicht_->setSpacing(0);
    }
  } else if (ansicht_->itemDelegate() != kacheln_) {
    // Tiles in list mode with a fixed grid: no per-item geometry for 100,000 items.
    ansicht_->setItemDelegate(kacheln_);
    ansicht_->setViewMode(QListView::ListMode);
    ansicht_->setFlow(QListView::LeftToRight);
    ansicht_->setWrapping(true);
    // Wraps the tiles again when the view is resized. With cells 116 wide, a viewport of 400 holds
    // 3 columns and one of 500 holds 4.
    ansicht_->setResizeMode(QListView::Adjust);
    ansicht_->setGridSize(kacheln_->zelle());
    ansicht_->setSpacing(0);
  }
}

void OrdnerSeite::mehrAbgleichen() {
  const bool geladen = session_ && session_->currentFolderId() == ordnerId();
  const bool waehlt = auswahl_->selecting();
  // The button gives way to the selection bar and is also hidden while the search is active.
  mehrKnopf_->setVisible(!waehlt && !(zustand_ && zustand_->suchAktiv()));
  auswahlLeiste_->setVisible(waehlt);
  for (auto* k : auswahlKnoepfe_) k->setEnabled(!auswahl_->selected().isEmpty());
  hinzufuegenMenue_->setEnabled(geladen);
  neuerOrdner_->setEnabled(geladen);
  // Selecting needs at least one row as well as a loaded folder; adding content also works in an
  // empty one.
  auswaehlen_->setEnabled(geladen && modell_->rowCount() > 0);
  const bool liste = AnsichtEinstellung::instanz().liste();
  symbole_->setChecked(!liste);
  listeAktion_->setChecked(liste);
  if (!session_) return;
  const QColor farbe = palette().color(QPalette::Text);
  for (qsizetype i = 0; i < sortAktionen_.size(); ++i) {
    // Relies on sortAktionen_ having been filled from the same list in the same order.
    const auto& [schluessel, titel] = sortierEintraege()[std::size_t(i)];
    QAction* a = sortAktionen_[i];
    const bool an = session_->sortierung() == schluessel;
    // Only the entry in use carries an arrow, up for ascending and down for descending; the others
    // get an empty icon so that an old arrow disappears.
    a->setChecked(an);
    a->setIcon(an ? Symbol::icon(session_->sortAufsteigend() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), farbe)
                  : QIcon());
  }
}

// The first-page flag belongs to the session's current folder, so it hides the count only if that
// folder is this page's. An empty folder shows no count, and the old text may stay in the hidden
// label.
void OrdnerSeite::fussAbgleichen() {
  const qsizetype n = modell_->rowCount();
  // The count shows once the whole folder is in.
  fuss_->setVisible(n > 0 && !(session_ && session_->nurErsteSeite() && session_->currentFolderId() == ordnerId()));
  if (n > 0) fuss_->setText(fussText(n, session_ && session_->ordnerGekuerzt()));
}

// Does nothing without a session. The id is passed by value, and the result is not read here: the
// page follows the reload through the session's signals.
void OrdnerSeite::ordnerNeuLaden() {
  if (!session_) return;
  starte([](QPointer<SessionModel> s, qint64 id) -> QCoro::Task<> {
    auto t = s->reloadFolder(id);
    co_await t;
  }, session_, ordnerId());
}

void OrdnerSeite::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Runs each time the page becomes visible, so also when it reappears after another page covered
  // it. An empty ziel_ reports the root.
  if (zustand_) zustand_->seiteSichtbar(ziel_);
}

bool OrdnerSeite::eventFilter(QObject* o, QEvent* e) {
  if (o == ansicht_->viewport() && e->type() == QEvent::ContextMenu) {
    // The position is already in viewport coordinates, as indexAt() expects; the menu itself needs
    // the global one.
    auto* ce = static_cast<QContextMenuEvent*>(e);
    if (!auswahl_->selecting())
      if (auto eintrag = eintragIn(ansicht_->indexAt(ce->pos()))) emit kontextmenueAngefragt(*eintrag, ce->globalPos());
    // The event counts as handled even while selecting or beside a row, so it does not travel on
    // to the parent widgets.
    return true;
  }
  return QWidget::eventFilter(o, e);
}

// Empty for an invalid index, such as a click beside the rows, and for a row without a record.
// Callers must check before they use it.
std::optional<SammelEintrag> OrdnerSeite::eintragIn(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  if (const auto* o = modell_->ordnerIn(index.row())) return SammelEintrag(*o, std::nullopt);
  if (const auto* d = modell_->dateiIn(index.row())) return SammelEintrag(*d, std::nullopt);
  return std::nullopt;
}

void OrdnerSeite::aktivieren(const QModelIndex& index) {
  const auto eintrag = eintragIn(index);
  if (!eintrag) return;
  // Kind and id go together because a folder and a file may have the same number; the delegates
  // query the selection with the same pair. The bars and marks then update through the selection's
  // own signal.
  if (auswahl_->selecting())
    auswahl_->umschalten(eintrag->art() == SammelEintrag::Art::ordner, eintrag->id());
  else
    emit aktiviert(*eintrag);
}

}  // namespace vqkit
