/*
 * Shows groups of files and folders as list rows or as strips of tiles, with headings and a
 * footer. The model supplies flat rows whose kind decides how the delegate measures and paints
 * them; a column count of 0 means list mode. The view maps points and keys to a place, which is a
 * row plus a column within a strip, and reports the entry there. The surrounding widget feeds
 * search text, groups and the shared view setting into model and view. Measuring, painting and
 * hit-testing share the same geometry, so a change to one must be made in the others.
 */
#include "VarnelQuillbankKit/design/datei_sammlung.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/kachel.h"
#include "VarnelQuillbankKit/design/bild_quelle.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/merkmale.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/design/zeilen.h"

namespace vqkit {

// ---- delegate --------------------------------------------------------------

namespace {
// Side inset of headings, tiles and the footer's extra line. Painting, spalteBei and platzRechteck
// must agree on it.
constexpr double kRand = 16;
constexpr double kSpaltenAbstand = 12;
// Blank space at the bottom of a strip's row: hoehen adds it, while paint and platzRechteck take
// it off to get the tile's height.
constexpr double kZeilenAbstand = 28;
double zeile(TextStil s) { return QFontMetricsF(schrift(s)).lineSpacing(); }
using ZA = SammelModel::ZeilenArt;
}  // namespace

// The view calls this while it is itself still being constructed, so the pointer is just stored
// here and must not be used yet.
SammelDelegate::SammelDelegate(SammelModel* modell, SammelView* ansicht)
    : QStyledItemDelegate(ansicht), modell_(modell), ansicht_(ansicht) {}

double SammelDelegate::feld() const { return std::min(skaliert(84), 151.2); }

// Splits what is left after both margins and the gaps. For a width of 368 and 3 columns: (368 - 32
// - 24) / 3 = 104. The lower limit of 1 avoids dividing by the 0 columns of list mode.
double SammelDelegate::zellenBreite(double breite) const {
  const int k = std::max(1, modell_->spalten());
  return (breite - 2 * kRand - (k - 1) * kSpaltenAbstand) / k;
}

// Column under x, counted from the row's left edge. With tiles of 104 a step is 116: x = 140 gives
// 124 / 116, column 1, while x = 130 lies 114 into the first step, past the tile, and gives -1.
// There is no upper limit: x = 366 in a row of 368 yields column 3 although the last is 2.
int SammelDelegate::spalteBei(double x, double breite) const {
  const double zelle = zellenBreite(breite);
  const double rel = x - kRand;
  if (rel < 0) return -1;
  const int spalte = static_cast<int>(rel / (zelle + kSpaltenAbstand));
  if (rel - spalte * (zelle + kSpaltenAbstand) > zelle) return -1;  // in the gap between tiles
  return spalte;
}

// The stored heights also depend on whether fussZusatz is set, so hoehenVergessen must follow a
// change of it as well as of the text size.
const SammelDelegate::Hoehen& SammelDelegate::hoehen() const {
  // Heights depend only on the row kind and the text size: computed once,
  // not for each of 100,000 rows.
  if (!hoehen_) {
    // Rows have whole pixel heights; rounding up keeps the last fraction of a text line from being
    // cut off.
    auto ganz = [](double h) { return static_cast<int>(std::ceil(h)); };
    const double fuss = 20 + zeile(TextStil::subheadline) + (fussZusatz ? 3 + zeile(TextStil::footnote) : 0) + 20;
    // The values are matched by position, so their order must stay that of the fields in Hoehen.
    hoehen_ = Hoehen{ganz(20 + zeile(TextStil::title3) + 6),
                     ganz(20 + zeile(TextStil::title3) + 16),
                     ganz(zeilenHoehe()),
                     ganz(kachelHoehe(feld(), 2) + kZeilenAbstand),
                     ganz(fuss),
                     ganz(fuss + 24)};
  }
  return *hoehen_;
}

QSize SammelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The option may come without a rectangle when the row is merely measured; the viewport's width
  // stands in then.
  const int w = option.rect.width() > 0 ? option.rect.width() : ansicht_->viewport()->width();
  const bool kacheln = modell_->spalten() > 0;
  const Hoehen& h = hoehen();
  switch (static_cast<ZA>(index.data(SammelModel::ArtRolle).toInt())) {
    case ZA::ueberschrift: return {w, kacheln ? h.ueberschriftKacheln : h.ueberschriftListe};
    case ZA::eintrag: return {w, h.eintrag};
    case ZA::streifen: return {w, h.streifen};
    case ZA::fuss: return {w, kacheln ? h.fussKacheln : h.fussListe};
  }
  return {w, 20};
}

void SammelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRectF r = option.rect;
  const SammelModel::Zeile& z = modell_->zeile(index.row());
  // Taken once per row, so the relative dates within a strip refer to the same moment.
  const QDateTime jetzt = QDateTime::currentDateTimeUtc();
  // The returned pointer points into halter, so the caller has to keep halter alive until the
  // picture is drawn. Null means there is no source or no picture yet.
  auto bildVon = [this](const varnelcore::FileItem& d, std::optional<QPixmap>& halter) -> const QPixmap* {
    if (!bilder) return nullptr;
    halter = bilder->bild(d.id, d.current_version, d.has_thumbnail);
    return halter ? &*halter : nullptr;
  };
  // handlungen is a QPointer and turns null when the controller is destroyed; the entries are then
  // drawn without progress.
  auto anteilVon = [this](qint64 id) { return handlungen ? handlungen->anteil(id) : std::nullopt; };
  p->save();
  switch (z.art) {
    case ZA::ueberschrift: {
      const bool kacheln = modell_->spalten() > 0;
      p->setFont(kacheln ? schrift(TextStil::title3, QFont::Bold) : schrift(TextStil::title3, QFont::DemiBold));
      p->setPen(primaerFarbe());
      const QRectF text(r.left() + kRand, r.top() + 20, r.width() - 2 * kRand, zeile(TextStil::title3));
      p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(p->font()).elidedText(modell_->gruppenTitel(z.gruppe), Qt::ElideRight, text.width()));
      break;
    }
    case ZA::eintrag: {
      const SammelEintrag& e = modell_->eintrag(z.gruppe, z.von);
      ZeilenZustand zustand;
      zustand.ausgewaehlt = option.state & QStyle::State_Selected;
      std::optional<QPixmap> halter;
      if (const auto* d = e.datei()) {
        zustand.bild = bildVon(*d, halter);
        zustand.anteil = anteilVon(d->id);
        zeichneDateiZeile(*p, r, *d, e.zusatz, jetzt, zustand);
      } else {
        // What is not a file is taken to be a folder, and the pointer is used without a test.
        const auto* o = e.ordner();
        zustand.mitPfeil = true;
        // The entry's own extra text takes the place of the date when it has one.
        const QString zusatz = e.zusatz.value_or(relativeDateText(QString::fromStdString(o->updated_at), false, jetzt));
        zeichneOrdnerZeile(*p, r, o->id, QString::fromStdString(o->name), zusatz, o->is_favorite, zustand);
      }
      break;
    }
    case ZA::streifen: {
      // The width follows from the model's column count, not from z.anzahl, so the tiles of a
      // strip that is not full still line up with those above.
      const double zelle = zellenBreite(r.width());
      for (int i = 0; i < z.anzahl; ++i) {
        const SammelEintrag& e = modell_->eintrag(z.gruppe, z.von + i);
        Kachel k;
        k.titel = e.name();
        k.favorit = e.favorit();
        k.feld = feld();
        // A fresh holder per tile, so no picture carries over from the neighbour.
        std::optional<QPixmap> halter;
        const QPixmap* bild = nullptr;
        std::optional<double> anteil;
        if (const auto* d = e.datei()) {
          k.id = d->id;
          k.symbol.datei = d;
          k.zeilen << relativeDateText(QString::fromStdString(d->updated_at), breit, jetzt)
                   << e.zusatz.value_or(byteText(d->size));
          bild = bildVon(*d, halter);
          anteil = anteilVon(d->id);
        } else {
          // Folders get negative ids, 0 becoming -1 and 7 becoming -8, so that a folder and a file
          // with the same non-negative id stay distinct.
          k.id = -1 - e.id();
          if (e.zusatz) k.zeilen << *e.zusatz;
        }
        zeichneKachel(*p, QRectF(r.left() + kRand + i * (zelle + kSpaltenAbstand), r.top(), zelle, r.height() - kZeilenAbstand),
                      k, bild, anteil);
      }
      break;
    }
    case ZA::fuss: {
      // The 24 extra in tile mode matches fussKacheln in hoehen; with just one of them changed the
      // text would no longer sit in its row as measured.
      double y = r.top() + (modell_->spalten() > 0 ? 24 : 0) + 20;
      p->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
      p->setPen(primaerFarbe());
      p->drawText(QRectF(r.left(), y, r.width(), zeile(TextStil::subheadline)), Qt::AlignCenter,
                  objektAnzahlText(modell_->gezeigteAnzahl()));
      if (fussZusatz) {
        y += zeile(TextStil::subheadline) + 3;
        p->setFont(schrift(TextStil::footnote));
        p->setPen(sekundaerFarbe());
        p->drawText(QRectF(r.left() + kRand, y, r.width() - 2 * kRand, zeile(TextStil::footnote)), Qt::AlignCenter,
                    *fussZusatz);
      }
      break;
    }
  }
  p->restore();
}

// ---- view ------------------------------------------------------------------

SammelView::SammelView(SammelModel* modell, QWidget* eltern)
    : ZeilenView(eltern), modell_(modell), delegat_(new SammelDelegate(modell, this)) {
  setObjectName(QStringLiteral("sammelAnsicht"));
  setAccessibleName(QStringLiteral("Dateien"));
  // Opening from the keyboard ends in the same signal as a click. Nothing is sent when the current
  // place holds no entry.
  connect(this, &ZeilenView::geoeffnet, this, [this] {
    if (const SammelEintrag* e = aktuellerEintrag()) emit aktiviert(*e);
  });
  setModel(modell);
  // The view does not take ownership through this call; the delegate is freed as its child.
  setItemDelegate(delegat_);
  setViewMode(QListView::ListMode);
  // Headings, entries, strips and the footer differ in height, so one size cannot be assumed for
  // the rows.
  setUniformItemSizes(false);
  // Rows are laid out in batches, so a long list shows its first page at once.
  setLayoutMode(QListView::Batched);
  setBatchSize(2000);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  // Rows and tile rows are as wide as the view; their texts are elided, so
  // nothing ever needs a horizontal scroll bar.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  verticalScrollBar()->setSingleStep(static_cast<int>(skaliert(20)));
  // The folder icons follow the accent, every colour the light or dark scheme.
  connect(&Gestaltung::instanz(), &Gestaltung::akzentChanged, viewport(), qOverload<>(&QWidget::update));
  connect(&Farbschema::instanz(), &Farbschema::geaendert, viewport(), qOverload<>(&QWidget::update));
}

void SammelView::changeEvent(QEvent* e) {
  QListView::changeEvent(e);
  // A new text size changes every row height and the tile columns.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange) {
    // Heights and columns are renewed before the layout is scheduled, because sizeHint reads both.
    delegat_->hoehenVergessen();
    spaltenAnpassen();
    scheduleDelayedItemsLayout();
  }
}

void SammelView::setKacheln(bool kacheln) {
  kacheln_ = kacheln;
  spaltenAnpassen();
}

void SammelView::spaltenAnpassen() {
  const double breite = viewport()->width();
  // 0 columns switches the model, the row heights, the painting and the arrow keys to list mode.
  modell_->setSpalten(kacheln_ ? rasterSpalten(breite, skaliert(104)) : 0);
}

void SammelView::resizeEvent(QResizeEvent* e) {
  // The base class goes first, so that the columns are worked out from the viewport's new width.
  QListView::resizeEvent(e);
  spaltenAnpassen();
}

const SammelEintrag* SammelView::eintragBei(const QPoint& pos) const {
  const QModelIndex i = indexAt(pos);
  if (!i.isValid()) return nullptr;
  const auto& z = modell_->zeile(i.row());
  if (z.art == SammelModel::ZeilenArt::eintrag) return modell_->eintragIn(i.row());
  if (z.art != SammelModel::ZeilenArt::streifen) return nullptr;
  const QRect r = visualRect(i);
  // The row may be scrolled or offset, so x is made relative to it. The column is passed on as
  // found, including -1 for a gap.
  return modell_->eintragIn(i.row(), delegat_->spalteBei(pos.x() - r.left(), r.width()));
}

const SammelEintrag* SammelView::aktuellerEintrag() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? modell_->eintragIn(i.row(), aktuelleSpalte()) : nullptr;
}

// Number of places the keyboard can stand on in a row: the tiles of a strip, and 1 for the other
// kinds.
int SammelView::plaetze(int zeile) const {
  const auto& z = modell_->zeile(zeile);
  return z.art == SammelModel::ZeilenArt::streifen ? z.anzahl : 1;
}

QRect SammelView::platzRechteck(int zeile, int spalte) const {
  const QRect r = visualRect(modell_->index(zeile));
  if (modell_->zeile(zeile).art != SammelModel::ZeilenArt::streifen) return r;
  const double zelle = delegat_->zellenBreite(r.width());
  // Same offsets as in paint. Tile edges can be fractional, so the rectangle is widened to whole
  // pixels: 142.67 to 257.33 becomes 142 to 258.
  return QRectF(r.left() + kRand + spalte * (zelle + kSpaltenAbstand), r.top(), zelle, r.height() - kZeilenAbstand)
      .toAlignedRect();
}

QString SammelView::platzText(int zeile, int spalte) const {
  const auto& z = modell_->zeile(zeile);
  switch (z.art) {
    case SammelModel::ZeilenArt::ueberschrift: return modell_->gruppenTitel(z.gruppe);
    case SammelModel::ZeilenArt::fuss: {
      // Same count and extra text as the painted footer, joined by a comma for reading aloud.
      QString t = objektAnzahlText(modell_->gezeigteAnzahl());
      if (delegat_->fussZusatz) t += QStringLiteral(", ") + *delegat_->fussZusatz;
      return t;
    }
    case SammelModel::ZeilenArt::eintrag:
    case SammelModel::ZeilenArt::streifen: break;
  }
  const SammelEintrag* e = modell_->eintragIn(zeile, spalte);
  return e ? zugangsText(*e, QDateTime::currentDateTimeUtc()) : QString();
}

QAccessible::Role SammelView::platzRolle(int zeile) const {
  switch (modell_->zeile(zeile).art) {
    case SammelModel::ZeilenArt::ueberschrift: return QAccessible::Heading;
    case SammelModel::ZeilenArt::fuss: return QAccessible::StaticText;
    case SammelModel::ZeilenArt::eintrag:
    case SammelModel::ZeilenArt::streifen: break;
  }
  return QAccessible::ListItem;
}

int SammelView::aktuelleSpalte() const {
  const QModelIndex i = currentIndex();
  if (!i.isValid()) return 0;
  // spalte_ may be larger than this row allows and is limited only on reading. With spalte_ 3, a
  // strip of 2 tiles gives 1, and a strip of 4 further down gives 3 again, so moving up and down
  // keeps the column.
  return std::clamp(spalte_, 0, std::max(0, plaetze(i.row()) - 1));
}

void SammelView::platzWaehlen(int zeile, int spalte) {
  // Set before the row changes, so that whatever reacts to the new current index already reads the
  // right column.
  spalte_ = spalte;
  // Setting the same index again would signal no change, so a move within the strip has to be
  // reported here.
  if (currentIndex().row() == zeile) {
    fokusMelden();
    return;
  }
  setCurrentIndex(modell_->index(zeile));
}

// From the last of 3 tiles a step right gives 3, which is out of range, so the search goes on to
// column 0 of the next active row. A step left from column 0 lands on the last tile of the
// previous one. At either end of the model the current place stays as it is.
void SammelView::kachelSchritt(int richtung) {
  const QModelIndex i = currentIndex();
  if (!i.isValid()) return;
  const int neu = aktuelleSpalte() + richtung;
  if (neu >= 0 && neu < plaetze(i.row())) {
    platzWaehlen(i.row(), neu);
    scrollTo(i);
    return;
  }
  // On to the next (or back to the previous) strip, past headings.
  for (int z = i.row() + richtung; z >= 0 && z < modell_->rowCount(); z += richtung) {
    if (!platzAktiv(z)) continue;
    platzWaehlen(z, richtung > 0 ? 0 : plaetze(z) - 1);
    scrollTo(modell_->index(z));
    return;
  }
}

void SammelView::keyPressEvent(QKeyEvent* e) {
  // With a modifier held, or in list mode, the arrows are left to the base class.
  if (modell_->spalten() > 0 && e->modifiers() == Qt::NoModifier &&
      (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
    kachelSchritt(e->key() == Qt::Key_Right ? 1 : -1);
    e->accept();
    return;
  }
  const int vorher = currentIndex().row();
  ZeilenView::keyPressEvent(e);
  // Home and End go to the first and the last tile.
  if (e->key() == Qt::Key_Home) spalte_ = 0;
  // Runs after the base class has moved, because the last column depends on the row now current: 3
  // tiles give column 2.
  if (e->key() == Qt::Key_End) spalte_ = std::max(0, plaetze(std::max(0, currentIndex().row())) - 1);
  // Home and End can change the column alone, which the comparison of rows would miss.
  if (currentIndex().row() != vorher || e->key() == Qt::Key_Home || e->key() == Qt::Key_End) fokusMelden();
}

void SammelView::mousePressEvent(QMouseEvent* e) {
  const QModelIndex i = indexAt(e->position().toPoint());
  if (i.isValid() && modell_->zeile(i.row()).art == SammelModel::ZeilenArt::streifen) {
    const QRect r = visualRect(i);
    const int s = delegat_->spalteBei(e->position().x() - r.left(), r.width());
    // The column is stored before the base class changes the current row. A press in a gap keeps
    // the previous column.
    if (s >= 0) spalte_ = s;
  }
  ZeilenView::mousePressEvent(e);
  // Reported even if the row is unchanged, since another tile of the same strip may have been
  // pressed.
  fokusMelden();
}

void SammelView::mouseReleaseEvent(QMouseEvent* e) {
  ZeilenView::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  // The entry under the point of release counts. Gaps, headings and the footer yield none and send
  // nothing.
  if (const SammelEintrag* eintrag = eintragBei(e->position().toPoint())) emit aktiviert(*eintrag);
}

void SammelView::contextMenuEvent(QContextMenuEvent* e) {
  if (const SammelEintrag* eintrag = eintragBei(e->pos())) emit kontextmenueAngefragt(*eintrag, e->globalPos());
}

// ---- widget ----------------------------------------------------------------

DateiSammlung::DateiSammlung(QList<SammelGruppe> gruppen, std::optional<QString> fussZusatz, QWidget* kopf,
                             std::function<void()> neuLaden, QWidget* eltern)
    : QWidget(eltern),
      neuLadenFn_(std::move(neuLaden)),
      modell_(new SammelModel(this)) {
  setObjectName(QStringLiteral("dateiSammlung"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);

  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(16, 8, 16, 8);
  suche_ = new QLineEdit(this);
  suche_->setObjectName(QStringLiteral("suche"));
  suche_->setPlaceholderText(QStringLiteral("Suchen"));
  suche_->setClearButtonEnabled(true);
  // The icon stays empty here; the colour callback below fills it in the current tint.
  auto* lupe = suche_->addAction(QIcon(), QLineEdit::LeadingPosition);
  lupe->setObjectName(QStringLiteral("sucheSymbol"));
  leiste->addWidget(suche_, 1);
  mehr_ = new QToolButton(this);
  mehr_->setObjectName(QStringLiteral("mehr"));
  mehr_->setText(QStringLiteral("Mehr"));
  mehr_->setToolTip(QStringLiteral("Mehr"));
  mehr_->setAccessibleName(QStringLiteral("Mehr"));
  alsMenueKnopf(mehr_);
  // Parented to the button because setMenu does not take ownership.
  auto* menue = new QMenu(mehr_);
  menue->addSection(QStringLiteral("Ansicht"));
  auto* gruppe = new QActionGroup(menue);
  gruppe->setExclusive(true);
  symbole_ = menue->addAction(QStringLiteral("Symbole"));
  liste_ = menue->addAction(QStringLiteral("Liste"));
  // The callback uses the button and the three actions, so it is registered after they exist.
  farbenFolgen(this, [this, lupe] {
    lupe->setIcon(Symbol::icon(QStringLiteral("magnifyingglass"), sekundaerFarbe()));
    mehr_->setIcon(Symbol::icon(QStringLiteral("ellipsis.circle"), primaerFarbe()));
    symbole_->setIcon(Symbol::icon(QStringLiteral("square.grid.2x2"), primaerFarbe()));
    liste_->setIcon(Symbol::icon(QStringLiteral("list.bullet"), primaerFarbe()));
  });
  for (QAction* a : {symbole_, liste_}) {
    a->setCheckable(true);
    gruppe->addAction(a);
  }
  // The choice is just written to the shared setting; its geaendert signal then switches this view
  // through ansichtUebernehmen. That method's setChecked does not emit triggered, so no loop
  // arises.
  connect(symbole_, &QAction::triggered, this, [] { AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole")); });
  connect(liste_, &QAction::triggered, this, [] { AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste")); });
  mehr_->setMenu(menue);
  leiste->addWidget(mehr_);
  spalte->addLayout(leiste);

  if (kopf) {
    // The header becomes a child and is destroyed with this widget.
    kopf->setParent(this);
    kopf->setContentsMargins(16, 8, 16, 0);
    spalte->addWidget(kopf);
  }

  ansicht_ = new SammelView(modell_, this);
  ansicht_->delegat()->fussZusatz = std::move(fussZusatz);
  // The footer's height includes the extra text, so heights measured without it must go.
  ansicht_->delegat()->hoehenVergessen();
  spalte->addWidget(ansicht_, 1);
  connect(ansicht_, &SammelView::aktiviert, this, &DateiSammlung::aktiviert);
  connect(ansicht_, &SammelView::kontextmenueAngefragt, this, &DateiSammlung::kontextmenueAngefragt);
  connect(suche_, &QLineEdit::textChanged, modell_, &SammelModel::setSuche);

  neuLaden_ = new QAction(QStringLiteral("Neu laden"), this);
  neuLaden_->setShortcuts({QKeySequence(QKeySequence::Refresh), QKeySequence(Qt::CTRL | Qt::Key_R)});
  // The shortcut works while the focus is in this widget or one of its children. For that the
  // action has to be added to the widget, as happens below.
  neuLaden_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(neuLaden_, &QAction::triggered, this, [this] {
    if (neuLadenFn_) neuLadenFn_();
  });
  addAction(neuLaden_);

  connect(&AnsichtEinstellung::instanz(), &AnsichtEinstellung::geaendert, this, &DateiSammlung::ansichtUebernehmen);
  // The connection covers later changes only; the setting in force now is applied by hand.
  ansichtUebernehmen();
  modell_->setGruppen(std::move(gruppen));
}

void DateiSammlung::setGruppen(QList<SammelGruppe> gruppen) { modell_->setGruppen(std::move(gruppen)); }

void DateiSammlung::setBildQuelle(BildQuelle* quelle) {
  // A plain pointer: the source must outlive its use here or be replaced by null first.
  ansicht_->delegat()->bilder = quelle;
  // A ThumbnailLader announces new pictures by signal; for another kind of source nothing is
  // connected here. The unique connection keeps a repeated call with the same loader from doubling
  // the repaints.
  if (auto* lader = dynamic_cast<ThumbnailLader*>(quelle))
    connect(lader, &ThumbnailLader::bildDa, ansicht_->viewport(), qOverload<>(&QWidget::update), Qt::UniqueConnection);
  ansicht_->viewport()->update();
}

void DateiSammlung::setHandlungen(DateiHandlungen* handlungen) {
  SammelDelegate* d = ansicht_->delegat();
  // The connection below is not a unique one, so setting the same controller again must stop here.
  if (d->handlungen == handlungen) return;
  // Cuts just the old controller's connections to this viewport; its other listeners keep theirs.
  if (d->handlungen) disconnect(d->handlungen, nullptr, ansicht_->viewport(), nullptr);
  d->handlungen = handlungen;
  if (handlungen)
    connect(handlungen, &DateiHandlungen::laufendGeaendert, ansicht_->viewport(), qOverload<>(&QWidget::update));
  ansicht_->viewport()->update();
}

void DateiSammlung::ansichtUebernehmen() {
  const bool liste = AnsichtEinstellung::instanz().liste();
  (liste ? liste_ : symbole_)->setChecked(true);
  ansicht_->setKacheln(!liste);
}

void DateiSammlung::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // 700 counts as wide, 699 does not. The flag alters just the date text of file tiles, not their
  // height, so no new layout is needed.
  ansicht_->delegat()->breit = width() >= 700;  // the regular horizontal size class
}

}  // namespace vqkit
