/*
 * Lets the user choose a target folder or a tag and hands the chosen id to a callback. The folder
 * dialog holds a path and a stack with one page per path entry plus the root; setPfad stores a new
 * path and abgleichen brings pages, title and buttons in line with it. A page loads its subfolders
 * when it is shown and reports an opened or newly created folder by signal, which the dialog
 * answers by lengthening the path. Session calls run as coroutines that hold QPointers, so a
 * dialog closed meanwhile is noticed after the wait.
 */
#include "VarnelQuillbankKit/browser/folder_picker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/zeilen.h"

#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

// Without a session the application's display name stands in, so titles and dialog texts always
// have a name for folder id 0.
QString wurzelName(const SessionModel* session) {
  return session ? session->rootName() : appDisplayName();
}

// Walks from the root downwards. The entries 0, 4, 7, 9 give 4, 7, 9; with 7 excluded they give
// just 4. An empty result means that the picker starts at the root.
QList<OrdnerZiel> pickerVorbelegung(const Liste<varnelcore::Breadcrumb>& breadcrumb, const QSet<qint64>& ausgeschlossen) {
  QList<OrdnerZiel> p;
  for (const auto& e : breadcrumb) {
    if (e.id == 0) continue;
    // Ends the walk instead of skipping one entry: what follows lies inside the excluded folder,
    // and skipping would put 9 directly beneath 4.
    if (ausgeschlossen.contains(e.id)) break;
    p << OrdnerZiel{e.id, QString::fromStdString(e.name)};
  }
  return p;
}

namespace {
// Folder rows of the picker: the folder row of the lists, dimmed when the
// folder is one of those being moved.
class ZielOrdnerDelegat : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Takes id, name and enabled state from the item that zeigen filled. The opacity is lowered
  // after the hover background and undone by restore, so it does not carry over to the next row.
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    p->save();
    if (o.state & QStyle::State_MouseOver && i.flags() & Qt::ItemIsEnabled)
      p->fillRect(o.rect, o.palette.color(QPalette::AlternateBase));
    if (!(i.flags() & Qt::ItemIsEnabled)) p->setOpacity(0.4);
    // The content is inset by 12 on both sides, while the hover background above spans the full
    // width.
    zeichneOrdnerZeile(*p, QRectF(o.rect).adjusted(12, 0, -12, 0), i.data(Qt::UserRole).toLongLong(),
                       i.data(Qt::DisplayRole).toString(), std::nullopt, false, ZeilenZustand{});
    p->restore();
  }
  // Rounded up, because a fractional row height cut down to an int would clip the row's lower
  // edge. The 200 is just a hint for the width.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, int(std::ceil(zeilenHoehe()))};
  }
};

// The tag's colour as a dot (grey when the text is no colour).
QIcon tagPunkt(const std::string& farbe) {
  const std::optional<QString> text = QString::fromStdString(farbe);
  // 20 device pixels at ratio 2 make 10 logical units, so the 10 by 10 ellipse fills the whole
  // image. The ratio has to be set before the painter is created, as the painter takes its
  // coordinates from it.
  QPixmap bild(20, 20);
  bild.setDevicePixelRatio(2.0);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(farbeAusHex(text).value_or(standardFarbe(Standardfarbe::grau)));
  p.drawEllipse(QRectF(0, 0, 10, 10));
  return QIcon(bild);
}

// The text is left to the caller. The colour comes from a palette role, so it follows a change of
// the palette.
QLabel* leerAnzeige(QWidget* eltern) {
  auto* l = new QLabel(eltern);
  l->setAlignment(Qt::AlignCenter);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}
}  // namespace

// Builds the page without asking the session for anything; the closing call of zeigen puts up the
// loading text, since ordner_ has no value yet. The first request goes out with showEvent.
ZielOrdnerSeite::ZielOrdnerSeite(SessionModel* session, OrdnerZiel ziel, QSet<qint64> ausgeschlossen, QWidget* eltern)
    : QWidget(eltern),
      session_(session),
      ziel_(std::move(ziel)),
      ausgeschlossen_(std::move(ausgeschlossen)),
      liste_(new QListWidget(this)),
      leer_(leerAnzeige(this)) {
  setObjectName(QStringLiteral("ZielOrdnerSeite"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  auto* neu = new QToolButton(this);
  neu->setObjectName(QStringLiteral("NeuerOrdnerKnopf"));
  neu->setText(QStringLiteral("Neuer Ordner"));
  connect(neu, &QToolButton::clicked, this, &ZielOrdnerSeite::neuerOrdnerFragen);
  spalte->addWidget(neu, 0, Qt::AlignRight);
  liste_->setObjectName(QStringLiteral("Unterordner"));
  liste_->setAccessibleName(QStringLiteral("Ordner"));
  setTabOrder(neu, liste_);  // the list was made first; it is read after the button above it
  // A view does not take ownership of its delegate; the list as parent deletes it.
  liste_->setItemDelegate(new ZielOrdnerDelegat(liste_));
  // Mouse moves arrive without a pressed button, so the hover state that the delegate paints can
  // follow the pointer.
  liste_->setMouseTracking(true);
  liste_->setFrameShape(QFrame::NoFrame);
  spalte->addWidget(liste_, 1);
  spalte->addWidget(leer_);
  connect(liste_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // Folders being moved lost the enabled flag in zeigen and must not be entered, or the target
    // could lie inside the moved folder.
    if (!(item->flags() & Qt::ItemIsEnabled)) return;
    emit geoeffnet(OrdnerZiel{item->data(Qt::UserRole).toLongLong(), item->text()});
  });
  connect(liste_, &QListWidget::itemClicked, liste_, &QListWidget::itemActivated);
  zeigen();
}

// Going back in the picker makes an earlier page current and so shows it again, which fetches its
// list anew. The old rows stay visible until the answer is there.
void ZielOrdnerSeite::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  laden();
}

void ZielOrdnerSeite::laden() {
  if (!session_) return;
  // The lambda captures nothing and gets what it needs as parameters: a coroutine keeps its
  // parameters in its own frame, whereas captures would die with the lambda object during the
  // wait.
  starte([](QPointer<ZielOrdnerSeite> self, QPointer<SessionModel> s, qint64 id) -> QCoro::Task<> {
    auto abfrage = s->subfolders(id);
    auto ordner = co_await abfrage;
    // The page may have been deleted while the request ran, for instance by going back; from here
    // on self is used, so it is checked first.
    if (!self) co_return;
    self->ordner_ = std::move(ordner);
    // The rows are rebuilt before geladen is sent, so a listener already finds the new list.
    self->zeigen();
    emit self->geladen();
  }, this, session_, ziel_.id);
}

// Tells three states apart: ordner_ without a value is not loaded yet, an empty vector is a folder
// without subfolders, and otherwise the rows are shown and the label is hidden. Clearing first
// keeps a reload from doubling the rows.
void ZielOrdnerSeite::zeigen() {
  liste_->clear();
  if (ordner_) {
    for (const auto& o : *ordner_) {
      auto* item = new QListWidgetItem(QString::fromStdString(o.name), liste_);
      item->setData(Qt::UserRole, QVariant::fromValue<qint64>(o.id));
      // Folders being moved can be neither opened nor chosen.
      if (ausgeschlossen_.contains(o.id)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
  }
  if (!ordner_) {
    leer_->setText(QStringLiteral("Wird geladen …"));
  } else if (ordner_->empty()) {
    leer_->setText(QStringLiteral("Keine Unterordner"));
  }
  leer_->setVisible(!ordner_ || ordner_->empty());
}

// Opens the dialog without blocking; it deletes itself on closing. The name arrives through
// textValueSelected, which is sent when the dialog is accepted, so cancelling creates nothing.
void ZielOrdnerSeite::neuerOrdnerFragen() {
  auto* d = new QInputDialog(this);
  d->setObjectName(QStringLiteral("NeuerOrdnerDialog"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(QStringLiteral("Neuer Ordner"));
  // The root page's target carries id 0 and an empty name, so its name has to come from the
  // session.
  const QString ort = ziel_.id != 0 ? ziel_.name : wurzelName(session_);
  d->setLabelText(QStringLiteral("Der Ordner wird in ") + zitat(ort) + QStringLiteral(" angelegt."));
  // Has to follow setLabelText, so that the label with the folder's name already exists and is
  // found.
  for (auto* l : d->findChildren<QLabel*>()) nurText(l);
  d->setTextValue(QString());
  d->setOkButtonText(QStringLiteral("Anlegen"));
  d->setCancelButtonText(QStringLiteral("Abbrechen"));
  connect(d, &QInputDialog::textValueSelected, this, &ZielOrdnerSeite::anlegen);
  d->open();
}

// Creates the folder inside this page's own target. The signal angelegt is sent only if the page
// still exists and the session returned a folder; otherwise the picker stays where it is.
void ZielOrdnerSeite::anlegen(const QString& name) {
  if (!session_) return;
  starte([](QPointer<ZielOrdnerSeite> self, QPointer<SessionModel> s, QString name, qint64 id) -> QCoro::Task<> {
    auto anlage = s->createFolder(name, id);
    auto ordner = co_await anlage;
    if (self && ordner) emit self->angelegt(*ordner);
  }, this, session_, name, ziel_.id);
}

// The title serves twice, as window title and as text of the confirming button, so the button
// names the action that the caller has in mind.
FolderPicker::FolderPicker(SessionModel* session, QString titel, QSet<qint64> ausgeschlossen,
                           std::function<void(qint64)> onPick, QWidget* eltern)
    : QDialog(eltern),
      session_(session),
      ausgeschlossen_(std::move(ausgeschlossen)),
      onPick_(std::move(onPick)),
      stapel_(new QStackedWidget(this)),
      zurueck_(new QToolButton(this)),
      titel_(new FremdText(this)),
      abbrechen_(new QPushButton(QStringLiteral("Abbrechen"), this)),
      bestaetigen_(new QPushButton(titel, this)) {
  setObjectName(QStringLiteral("FolderPicker"));
  setWindowTitle(titel);
  auto* spalte = new QVBoxLayout(this);
  auto* kopf = new QHBoxLayout;
  zurueck_->setObjectName(QStringLiteral("PickerZurueck"));
  zurueck_->setArrowType(Qt::LeftArrow);
  zurueck_->setToolTip(QStringLiteral("Zurück"));
  zurueck_->setAccessibleName(QStringLiteral("Zurück"));
  connect(zurueck_, &QToolButton::clicked, this, [this] {
    if (pfad_.isEmpty()) return;
    // Works on a copy, since setPfad has to see the old pages and the new path to find out what
    // changed.
    auto p = pfad_;
    p.removeLast();
    setPfad(p);
  });
  kopf->addWidget(zurueck_);
  titel_->setObjectName(QStringLiteral("PickerTitel"));
  QFont f = titel_->font();
  f.setBold(true);
  titel_->setFont(f);
  kopf->addWidget(titel_, 1);
  abbrechen_->setObjectName(QStringLiteral("PickerAbbrechen"));
  connect(abbrechen_, &QPushButton::clicked, this, &QDialog::reject);
  kopf->addWidget(abbrechen_);
  bestaetigen_->setObjectName(QStringLiteral("PickerBestaetigen"));
  bestaetigen_->setDefault(true);
  connect(bestaetigen_, &QPushButton::clicked, this, &FolderPicker::waehlen);
  kopf->addWidget(bestaetigen_);
  spalte->addLayout(kopf);
  spalte->addWidget(stapel_, 1);
  // The path is still empty, so this builds the root page. From here on there is at least one
  // page, which the use of seiten_.last() relies on.
  abgleichen();
  resize(480, 520);
}

// Takes the whole path without the root. Going back, opening a folder and the preset all come
// through here, which keeps pfad_ and seiten_ in step.
void FolderPicker::setPfad(QList<OrdnerZiel> pfad) {
  pfad_ = std::move(pfad);
  abgleichen();
}

ZielOrdnerSeite* FolderPicker::oben() const { return qobject_cast<ZielOrdnerSeite*>(stapel_->currentWidget()); }

// Keeps the pages of the unchanged front of the path, rebuilds the rest.
void FolderPicker::abgleichen() {
  // The root is put in front so that ziele and seiten_ share their indexes. Changing the path from
  // 4, 7 to 4, 9 compares 0, 4, 7 with 0, 4, 9: two pages stay, the page of 7 goes and one for 9
  // is built.
  QList<OrdnerZiel> ziele{OrdnerZiel{0, QString()}};
  ziele += pfad_;
  qsizetype gleich = 0;
  while (gleich < seiten_.size() && gleich < ziele.size() && seiten_[gleich]->ziel() == ziele[gleich]) ++gleich;
  while (seiten_.size() > gleich) {
    ZielOrdnerSeite* s = seiten_.takeLast();
    stapel_->removeWidget(s);
    // Removing a page from the stack does not delete it. Deletion waits for the event loop, so a
    // page whose signal led here is not destroyed in the middle of its own call.
    s->deleteLater();
  }
  for (qsizetype i = gleich; i < ziele.size(); ++i) {
    auto* s = new ZielOrdnerSeite(session_, ziele[i], ausgeschlossen_, stapel_);
    connect(s, &ZielOrdnerSeite::geoeffnet, this, [this](const OrdnerZiel& z) { setPfad(pfad_ + QList<OrdnerZiel>{z}); });
    connect(s, &ZielOrdnerSeite::angelegt, this, [this](const varnelcore::Folder& o) {
      // A newly created folder is entered at once and thereby becomes the target that waehlen
      // reports.
      setPfad(pfad_ + QList<OrdnerZiel>{OrdnerZiel{o.id, QString::fromStdString(o.name)}});
    });
    stapel_->addWidget(s);
    seiten_ << s;
  }
  // In a visible dialog this shows the page, and its showEvent starts the loading.
  stapel_->setCurrentWidget(seiten_.last());
  const bool wurzel = pfad_.isEmpty();
  titel_->setText(wurzel ? wurzelName(session_) : pfad_.last().name);
  // Only the root page offers "Abbrechen"; deeper pages go back.
  abbrechen_->setVisible(wurzel);
  zurueck_->setVisible(!wurzel);
}

// Runs once, so showing the dialog again keeps the path the user has reached. A path set before
// the first run is replaced by the browser's position.
void FolderPicker::vorbelegen() {
  if (vorbelegt_) return;
  vorbelegt_ = true;
  if (session_) setPfad(pickerVorbelegung(session_->breadcrumb(), ausgeschlossen_));
}

void FolderPicker::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  vorbelegen();
}

// The target is the folder whose page is on top: the path 4, 7 gives 7, an empty path gives 0 for
// the root. The callback runs before the dialog closes.
void FolderPicker::waehlen() {
  const qint64 id = pfad_.isEmpty() ? 0 : pfad_.last().id;
  if (onPick_) onPick_(id);
  accept();
}

// The list is created without a parent and gets one when the layout takes it in, which decides its
// place in the tab order. The tags themselves are fetched in showEvent.
TagPicker::TagPicker(SessionModel* session, std::function<void(qint64)> onPick, QWidget* eltern)
    : QDialog(eltern), session_(session), onPick_(std::move(onPick)), liste_(new QListWidget), leer_(leerAnzeige(this)) {
  setObjectName(QStringLiteral("TagPicker"));
  setWindowTitle(QStringLiteral("Tag wählen"));
  auto* spalte = new QVBoxLayout(this);
  auto* kopf = new QHBoxLayout;
  auto* titel = new QLabel(QStringLiteral("Tag wählen"), this);
  QFont f = titel->font();
  f.setBold(true);
  titel->setFont(f);
  kopf->addWidget(titel, 1);
  auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
  abbrechen->setObjectName(QStringLiteral("PickerAbbrechen"));
  connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
  kopf->addWidget(abbrechen);
  spalte->addLayout(kopf);
  liste_->setObjectName(QStringLiteral("Tags"));
  liste_->setAccessibleName(QStringLiteral("Tags"));
  spalte->addWidget(liste_, 1);  // taken in after the bar: Tab reaches it after "Abbrechen"
  leer_->setText(QStringLiteral("Keine Tags"));
  spalte->addWidget(leer_);
  // A click or Return picks the tag.
  connect(liste_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (onPick_) onPick_(item->data(Qt::UserRole).toLongLong());
    accept();
  });
  connect(liste_, &QListWidget::itemClicked, liste_, &QListWidget::itemActivated);
  resize(360, 420);
}

// Fetches the tags again whenever the dialog is shown. Without a session the list stays as it is.
void TagPicker::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!session_) return;
  starte([](QPointer<TagPicker> self, QPointer<SessionModel> s) -> QCoro::Task<> {
    auto abfrage = s->allTags();
    auto tags = co_await abfrage;
    if (!self) co_return;
    // Cleared after the answer rather than before the request, so old tags stay visible during the
    // wait and are not doubled afterwards.
    self->liste_->clear();
    for (const auto& t : tags) {
      auto* item = new QListWidgetItem(tagPunkt(t.color), QString::fromStdString(t.name), self->liste_);
      item->setData(Qt::UserRole, QVariant::fromValue<qint64>(t.id));
    }
    self->leer_->setVisible(tags.empty());
    emit self->geladen();
  }, this, session_);
}

}  // namespace vqkit
