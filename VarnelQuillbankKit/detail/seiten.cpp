/*
 * Builds the pages of the detail view for versions, comments, tags, activity and sharing, and the
 * dialogs for finding a person and editing a public link. The pages draw from a shared DetailModel
 * and redraw when it signals a change. ListenSeite supplies their frame: the rows in the middle
 * are thrown away and rebuilt by aufbauen(), while the areas above and below stay. User actions go
 * to the model, some after a confirmation box, and the new state comes back through the model's
 * signals. Work that may outlast a page runs in coroutines that hold shared or guarded pointers.
 */
#include "VarnelQuillbankKit/detail/seiten.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"

namespace vqkit {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The colour goes into the label's own palette as WindowText, the role a QLabel draws its text
// with. Wrapping is on by default here; a caller that needs a single line switches it off again,
// as TeilenSeite does for names.
QLabel* textLabel(const QString& text, TextStil stil, const QColor& farbe, QWidget* eltern = nullptr) {
  auto* l = new QLabel(text, eltern);
  l->setFont(schrift(stil));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, farbe);
  l->setPalette(pal);
  l->setWordWrap(true);
  nurText(l);
  return l;
}

// The width is fixed at the symbol's edge plus 8, so 22 gives 30 pixels. Rows with equal symbol
// sizes therefore start their text at the same x. The pixmap is drawn for the label's pixel ratio
// to stay sharp on dense screens.
QLabel* symbolLabel(const QString& symbol, const QColor& farbe, double kante, QWidget* eltern = nullptr) {
  auto* l = new QLabel(eltern);
  l->setPixmap(Symbol::pixmap(symbol, kante, farbe, l->devicePixelRatioF()));
  l->setFixedWidth(static_cast<int>(kante) + 8);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// The icon starts in the accent colour; a caller that wants another one sets it again afterwards,
// as the tag list does.
QToolButton* knopf(const QString& text, const QString& symbol, QWidget* eltern = nullptr) {
  auto* b = new QToolButton(eltern);
  b->setText(text);
  b->setIcon(Symbol::icon(symbol, Gestaltung::instanz().akzent()));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// A confirmation with a destructive and a cancel button, opened at once.
QMessageBox* rueckfrageOeffnen(QWidget* eltern, const QString& titel, const QString& text, const QString& ja,
                               bool zerstoerend, std::function<void()> bestaetigt, std::function<void()> fertig) {
  // open() returns at once, so the answer arrives through the two handlers and not through the
  // return value. bestaetigt runs only for the ja button, fertig for either answer. Both are
  // called without a test, so a caller with nothing to do must pass an empty lambda and not a null
  // function.
  const Rueckfrage frage = rueckfrageBauen(eltern, titel, text, ja, zerstoerend);
  auto* box = frage.box;
  auto* jaKnopf = frage.ja;
  box->setObjectName(QStringLiteral("rueckfrage"));
  QObject::connect(box, &QMessageBox::buttonClicked, box, [jaKnopf, bestaetigt](QAbstractButton* b) {
    if (b == jaKnopf) bestaetigt();
  });
  QObject::connect(box, &QDialog::finished, box, [fertig] { fertig(); });
  box->open();
  return box;
}

// The menu is filled anew on each right click, so fuellen sees the state at that moment. The row
// is its parent and WA_DeleteOnClose removes it after use; without that attribute the menus would
// pile up until the row goes. The signal gives the position relative to the row, while popup()
// wants screen coordinates.
void imMenue(QWidget* zeile, std::function<void(QMenu&)> fuellen) {
  zeile->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(zeile, &QWidget::customContextMenuRequested, zeile, [zeile, fuellen](const QPoint& wo) {
    auto* menue = new Kontextmenue(zeile);
    menue->setAttribute(Qt::WA_DeleteOnClose);
    fuellen(*menue);
    menue->popup(zeile->mapToGlobal(wo));
  });
}

// Coroutines that outlive their page hold what they need by value.
QCoro::Task<> fassungSichern(std::shared_ptr<DetailModel> m, varnelcore::FileVersion v, QString name,
                             QPointer<FileDetailView> blatt) {
  // The page may be gone when the file arrives. The model is kept alive by the shared pointer, and
  // blatt turns null if the view is deleted, in which case the path is not handed on. An empty
  // pfad, meaning no file, ends the same way.
  auto ablage = m->saveVersionToTemporaryFile(v, name);
  auto pfad = co_await ablage;
  if (pfad && blatt) blatt->ablegen(*pfad);
}

// A failed restore tells the view nothing. Otherwise the view is told whether the outcome was
// fertig: true for fertig, false for any remaining outcome.
QCoro::Task<> fassungWiederherstellen(std::shared_ptr<DetailModel> m, qint64 id, QPointer<FileDetailView> blatt) {
  auto lauf = m->restoreVersion(id);
  const auto ausgang = co_await lauf;
  if (ausgang != DetailModel::Wiederherstellung::fehlgeschlagen && blatt)
    blatt->fassungWiederhergestellt(ausgang == DetailModel::Wiederherstellung::fertig);
}

QCoro::Task<> rechtAendern(std::shared_ptr<DetailModel> m, qint64 shareId, qint64 userId,
                           varnelcore::SharePermission neu) {
  // The permission is changed by removing the share and creating a new one for the same user, so
  // the removal has to be finished before the new share is requested.
  auto entfernen = m->removeShare(shareId);
  const bool ok = co_await entfernen;
  // Sharing anew after a failed removal would leave two shares behind.
  if (!ok) co_return;
  auto teilen = m->shareWithUser(userId, neu);
  co_await teilen;
}

// The dialog stays open while the request runs and is accepted once it has ended. If the user
// cancelled meanwhile, the dialog has deleted itself, the QPointer is null and accept() is
// skipped.
QCoro::Task<> teilenUndSchliessen(std::shared_ptr<DetailModel> m, qint64 userId, varnelcore::SharePermission recht,
                                  QPointer<QDialog> dialog) {
  auto teilen = m->shareWithUser(userId, recht);
  co_await teilen;
  if (dialog) dialog->accept();
}

// Goes back only after the model has finished revoking. The coroutine holds the view and not the
// link page, since the page can disappear during the wait.
QCoro::Task<> widerrufenUndZurueck(std::shared_ptr<DetailModel> m, qint64 linkId, QPointer<FileDetailView> blatt) {
  auto widerrufen = m->revokeLink(linkId);
  co_await widerrufen;
  if (blatt) blatt->zurueck();
}

}  // namespace

// ---- ListenSeite ----

ListenSeite::ListenSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : QWidget(eltern), model_(std::move(model)) {
  // Three layouts are stacked in one scrolling column: oben_, zeilen_ and unten_. Only zeilen_ is
  // emptied on a rebuild, so input fields belong into the other two. The resizable scroll area
  // makes the content follow the width, which the wrapping labels need, and the stretch at the end
  // keeps short lists at the top.
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  auto* flaeche = new QScrollArea(this);
  flaeche->setWidgetResizable(true);
  flaeche->setFrameShape(QFrame::NoFrame);
  auto* inhalt = new QWidget(flaeche);
  auto* spalte = new QVBoxLayout(inhalt);
  spalte->setContentsMargins(20, 12, 20, 12);
  spalte->setSpacing(8);
  oben_ = new QVBoxLayout;
  oben_->setSpacing(8);
  zeilen_ = new QVBoxLayout;
  zeilen_->setSpacing(6);
  unten_ = new QVBoxLayout;
  spalte->addLayout(oben_);
  spalte->addLayout(zeilen_);
  spalte->addLayout(unten_);
  spalte->addStretch(1);
  flaeche->setWidget(inhalt);
  aussen->addWidget(flaeche);
}

// takeAt() hands the item over, so it is deleted here; the widget is a separate object. Widgets
// are deleted later because one of them may be the sender of the signal now being handled, and
// hidden now because they would otherwise stay visible beside the new rows until the event loop
// runs. Rows must be added as widgets: for a nested layout item->widget() is null, and its
// contents would stay on screen.
void ListenSeite::zeilenLeeren() {
  while (auto* item = zeilen_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// The label has no parent yet; the layout that receives it gives it one. The same holds for
// fusszeile() and platzhalter().
QLabel* ListenSeite::kopfzeile(const QString& text) {
  auto* l = textLabel(text, TextStil::headline, primaerFarbe());
  l->setContentsMargins(0, 10, 0, 0);
  return l;
}

// All footers share the object name set here. A caller that has to tell one apart renames it, as
// LinkOptionen does with its summary.
QLabel* ListenSeite::fusszeile(const QString& text) {
  auto* l = textLabel(text, TextStil::footnote, sekundaerFarbe());
  l->setObjectName(QStringLiteral("fusszeile"));
  return l;
}

QWidget* ListenSeite::platzhalter(const QString& titel, const QString& symbol) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("platzhalter"));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 60, 0, 0);
  auto* s = symbolLabel(symbol, sekundaerFarbe(), 40);
  s->setFixedWidth(QWIDGETSIZE_MAX);
  l->addWidget(s);
  auto* t = textLabel(titel, TextStil::title3, sekundaerFarbe());
  t->setAlignment(Qt::AlignCenter);
  l->addWidget(t);
  return w;
}

// Merges several signals into one rebuild: if versionsChanged and busyChanged arrive before the
// event loop runs again, the second finds vorgemerkt_ set and returns. The queued call also lets a
// click handler finish before its row is removed. With this as the context object, the call is
// dropped when the page is destroyed first.
void ListenSeite::spaeterAufbauen() {
  if (vorgemerkt_) return;
  vorgemerkt_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Reset before the rebuild, so that a change signalled during aufbauen() queues another
        // run instead of being lost.
        vorgemerkt_ = false;
        aufbauen();
      },
      Qt::QueuedConnection);
}

// ---- FassungenSeite ----

FassungenSeite::FassungenSeite(std::shared_ptr<DetailModel> model, FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), blatt_(blatt) {
  // The signals are connected before loadVersions(), so that no change caused by the load is
  // missed. aufbauen() runs in between to show what the model already holds.
  setObjectName(QStringLiteral("FassungenSeite"));
  connect(model_.get(), &DetailModel::versionsChanged, this, &FassungenSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &FassungenSeite::spaeterAufbauen);
  if (blatt_) connect(blatt_, &FileDetailView::ablegenAngeboten, this, [] {});
  aufbauen();
  model_->loadVersions();
}

// Without a view, aktuelle is empty: no version is then marked as current and each row offers the
// restore action.
void FassungenSeite::aufbauen() {
  zeilenLeeren();
  const auto aktuelle = blatt_ ? blatt_->aktuelleFassung() : std::nullopt;
  const auto& versionen = model_->versions();
  if (versionen.empty()) {
    // While the model is busy the list stays blank, so the placeholder does not flash up before
    // the versions arrive. The busyChanged connection brings the page back here when loading ends.
    if (!model_->busy()) zeilen()->addWidget(platzhalter(QStringLiteral("Keine Fassungen"),
                                                         QStringLiteral("clock.arrow.circlepath")));
    return;
  }
  for (const auto& v : versionen) {
    const bool aktuell = aktuelle && *aktuelle == v.version_nr;
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("fassung-%1").arg(v.version_nr));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(aktuell ? symbolLabel(QStringLiteral("checkmark.circle.fill"), Gestaltung::instanz().akzent(), 22)
                         : symbolLabel(QStringLiteral("clock"), sekundaerFarbe(), 22));
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(2);
    QString titel = QStringLiteral("Fassung ") + QString::number(v.version_nr);
    if (aktuell) titel += QStringLiteral(" · aktuell");
    auto* t = textLabel(titel, TextStil::body, primaerFarbe());
    t->setObjectName(QStringLiteral("titel"));
    spalte->addWidget(t);
    // The author is optional and is left out along with its separator, because join() puts the
    // dots only between existing parts: two parts give one dot, three give two.
    QStringList teile{longRelativeDateText(q(v.created_at)), byteText(v.size)};
    if (v.created_by_name) teile << q(*v.created_by_name);
    spalte->addWidget(textLabel(teile.join(QStringLiteral(" · ")), TextStil::subheadline, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    // The version is captured by value. The menu opens long after this loop, when the model may
    // have replaced the list that v refers to.
    imMenue(zeile, [this, v, aktuell](QMenu& m) {
      m.addAction(Symbol::icon(QStringLiteral("arrow.down.circle"), Gestaltung::instanz().akzent()),
                  QStringLiteral("Sichern"), this, [this, v] { sichern(v); });
      if (!aktuell)
        m.addAction(Symbol::icon(QStringLiteral("arrow.uturn.backward"), standardFarbe(Standardfarbe::orange)),
                    QStringLiteral("Wiederherstellen"), this, [this, v] { wiederherstellenFragen(v); });
    });
    zeilen()->addWidget(zeile);
  }
  zeilen()->addWidget(fusszeile(QStringLiteral(
      "Rechtsklick auf eine Fassung, um sie herunterzuladen oder wiederherzustellen.")));
}

// The file's name comes first, then the folder's. If the model has neither, name stays empty and
// is passed on like that.
void FassungenSeite::sichern(const varnelcore::FileVersion& v) {
  QString name;
  if (model_->file()) name = q(model_->file()->name);
  else if (model_->folder()) name = q(model_->folder()->name);
  fassungSichern(model_, v, name, blatt_);
}

// wiederherstellen_ holds the version in question while the box is open and is reset when the box
// finishes, whatever the answer. The confirm handler takes the model, the id and the guarded view,
// but not this, so the restore does not depend on the page. The finish handler does touch the page
// and therefore checks a QPointer first.
void FassungenSeite::wiederherstellenFragen(const varnelcore::FileVersion& v) {
  wiederherstellen_ = v;
  const qint64 id = v.id;
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Diese Fassung wiederherstellen?"),
      QStringLiteral("Sie wird als neue, aktuelle Fassung angelegt; die bisherige bleibt erhalten."),
      QStringLiteral("Fassung ") + QString::number(v.version_nr) + QStringLiteral(" wiederherstellen"), false,
      [m = model_, id, b = blatt_] { fassungWiederherstellen(m, id, b); },
      [self = QPointer<FassungenSeite>(this)] {
        if (self) self->wiederherstellen_.reset();
      });
}

// ---- KommentareSeite ----

KommentareSeite::KommentareSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : ListenSeite(std::move(model), eltern) {
  // The input row goes into oben(), outside the rebuilt rows, so a half-typed comment survives the
  // arrival of new comments.
  setObjectName(QStringLiteral("KommentareSeite"));
  auto* reihe = new QHBoxLayout;
  reihe->setSpacing(8);
  neu_ = new QPlainTextEdit(this);
  neu_->setObjectName(QStringLiteral("neu"));
  neu_->setPlaceholderText(QStringLiteral("Kommentar schreiben"));
  // Tab moves on to the send button instead of inserting a tab character.
  neu_->setTabChangesFocus(true);
  neu_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  senden_ = new QToolButton(this);
  senden_->setObjectName(QStringLiteral("senden"));
  senden_->setAccessibleName(QStringLiteral("Senden"));
  senden_->setIcon(Symbol::icon(QStringLiteral("arrow.up.circle.fill"), Gestaltung::instanz().akzent()));
  senden_->setIconSize(QSize(26, 26));
  senden_->setAutoRaise(true);
  reihe->addWidget(neu_, 1);
  reihe->addWidget(senden_, 0, Qt::AlignBottom);
  oben()->addLayout(reihe);
  // Runs for typing as well as for clear(). Blanks and line breaks alone keep the button disabled,
  // matching the test in senden().
  connect(neu_, &QPlainTextEdit::textChanged, this, [this] {
    senden_->setEnabled(!neu_->toPlainText().trimmed().isEmpty());
    hoeheAnpassen();
  });
  connect(senden_, &QToolButton::clicked, this, &KommentareSeite::senden);
  // The field starts empty and has not emitted textChanged, so the button state and the height are
  // set by hand once.
  senden_->setEnabled(false);
  hoeheAnpassen();
  connect(model_.get(), &DetailModel::commentsChanged, this, &KommentareSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &KommentareSeite::spaeterAufbauen);
  aufbauen();
  model_->loadComments();
}

void KommentareSeite::hoeheAnpassen() {
  // From one line up to five; beyond that the field scrolls.
  const QFontMetrics fm(neu_->font());
  // Counts lines as displayed, not paragraphs: one paragraph wrapped to three lines plus a short
  // one gives 4. A block that is not laid out yet reports no lines and counts as one.
  int zeilen = 0;
  for (auto b = neu_->document()->begin(); b.isValid(); b = b.next())
    zeilen += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  // A scroll bar only once the text is longer than the field: squeezed
  // into one line its arrows would look like a number field's.
  neu_->setVerticalScrollBarPolicy(zeilen > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The clamp has to follow the scroll bar decision above. After it zeilen is at most 5, and the
  // test for more than 5 could not succeed.
  zeilen = std::clamp(zeilen, 1, 5);
  // The margin and the frame occur at top and bottom, hence twice. With a document margin of 4 and
  // a frame of 1 this is 10, so three lines of 18 pixels give a height of 64.
  const int rand = static_cast<int>(neu_->document()->documentMargin() * 2) + neu_->frameWidth() * 2;
  neu_->setFixedHeight(zeilen * fm.lineSpacing() + rand);
}

// The text is read before clear() empties the field. Trimming serves only the test; the comment is
// sent with its spaces as typed. clear() also disables the button through textChanged, so a second
// click does not send again.
void KommentareSeite::senden() {
  const QString text = neu_->toPlainText();
  if (text.trimmed().isEmpty()) return;
  // Emptied before anything is sent.
  neu_->clear();
  model_->addComment(text);
}

void KommentareSeite::aufbauen() {
  zeilenLeeren();
  // Taken once, so that the ages in all rows are measured from the same moment.
  const auto jetzt = QDateTime::currentDateTime();
  for (const auto& c : model_->comments()) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("kommentar-%1").arg(c.id));
    auto* v = new QVBoxLayout(zeile);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(4);
    auto* kopf = new QHBoxLayout;
    auto* autor = textLabel(c.user_name ? q(*c.user_name) : QStringLiteral("Unbekannt"), TextStil::subheadline,
                            primaerFarbe());
    // textLabel() has already set the regular weight, so the bold font must be set after it.
    autor->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
    kopf->addWidget(autor, 1);
    kopf->addWidget(textLabel(relativeDateText(q(c.created_at), false, jetzt), TextStil::caption, sekundaerFarbe()));
    v->addLayout(kopf);
    // The comment text can be selected with mouse and keyboard, which a QLabel does not allow by
    // default.
    auto* body = textLabel(q(c.body), TextStil::body, primaerFarbe());
    body->setObjectName(QStringLiteral("body"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    v->addWidget(body);
    imMenue(zeile, [this, c](QMenu& m) {
      m.addAction(Symbol::icon(QStringLiteral("trash"), standardFarbe(Standardfarbe::rot)), QStringLiteral("Löschen"),
                  this, [this, c] { loeschenFragen(c); })
          ->setProperty("destruktiv", true);
    });
    zeilen()->addWidget(zeile);
  }
  // The hint waits until the model is idle, so a page that is still loading does not claim there
  // are no comments.
  if (model_->comments().empty() && !model_->busy()) zeilen()->addWidget(fusszeile(QStringLiteral("Noch keine Kommentare.")));
}

// zuLoeschen_ lasts as long as the box is open. The delete itself uses the copied id and the
// shared model, so it works even if the list is rebuilt while the question is on screen.
void KommentareSeite::loeschenFragen(const varnelcore::Comment& c) {
  zuLoeschen_ = c;
  const qint64 id = c.id;
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Kommentar löschen?"), QStringLiteral("Der Kommentar lässt sich danach nicht mehr zurückholen."),
      QStringLiteral("Löschen"), true, [m = model_, id] { m->deleteComment(id); },
      [self = QPointer<KommentareSeite>(this)] {
        if (self) self->zuLoeschen_.reset();
      });
}

// ---- tags ----

QColor tagFarbe(const std::string& farbe) {
  // A colour that farbeAusHex() cannot read becomes grey, so that a tag still gets a visible dot.
  return farbeAusHex(QString::fromStdString(farbe)).value_or(standardFarbe(Standardfarbe::grau));
}

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. Its order matters: TagsSeite creates one colour button per entry and later pairs
// buttons and entries by index.
const std::vector<std::pair<QString, QString>>& tagPalette() {
  static const std::vector<std::pair<QString, QString>> p = {
      {QStringLiteral("Rot"), QStringLiteral("#FF3B30")},   {QStringLiteral("Orange"), QStringLiteral("#FF9500")},
      {QStringLiteral("Gelb"), QStringLiteral("#FFCC00")},  {QStringLiteral("Grün"), QStringLiteral("#34C759")},
      {QStringLiteral("Blau"), QStringLiteral("#007AFF")},  {QStringLiteral("Lila"), QStringLiteral("#AF52DE")},
      {QStringLiteral("Grau"), QStringLiteral("#8E8E93")}};
  return p;
}

// The fixed size policy makes layouts use exactly sizeHint(), which measures with the font set
// here.
TagKapsel::TagKapsel(varnelcore::Tag tag, QWidget* eltern) : QWidget(eltern), tag_(std::move(tag)) {
  setObjectName(QStringLiteral("TagKapsel"));
  setAccessibleName(q(tag_.name));
  setFont(schrift(TextStil::subheadline));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The width is left margin 10, dot 10, gap 6, the name and right margin 10; a name 50 pixels wide
// gives 86. The height is the font's or the dot's, whichever is larger, plus 10, so a font height
// of 15 gives 25. paintEvent() uses the same numbers, and both must change together.
QSize TagKapsel::sizeHint() const {
  const QFontMetrics fm(font());
  return QSize(10 + 10 + 6 + fm.horizontalAdvance(q(tag_.name)) + 10, std::max(10, fm.height()) + 10);
}

void TagKapsel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel on each side keeps the smoothed edge inside the widget. At a height of 25 the
  // capsule is 24 high and its corner radius 12, which makes the ends semicircles.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath kapsel;
  kapsel.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(kapsel, zarteFlaeche());
  p.setPen(Qt::NoPen);
  p.setBrush(tagFarbe(tag_.color));
  // The dot spans x 10 to 20 and is centred vertically. The text starts at 26, after the gap of 6,
  // and has the width minus 36: for a widget 86 wide that is 50, the very width sizeHint()
  // measured for the name.
  p.drawEllipse(QRectF(10, r.center().y() - 5, 10, 10));
  p.setPen(primaerFarbe());
  p.drawText(QRectF(26, 0, width() - 26 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, q(tag_.name));
}

TagsSeite::TagsSeite(std::shared_ptr<DetailModel> model, QWidget* eltern) : ListenSeite(std::move(model), eltern) {
  setObjectName(QStringLiteral("TagsSeite"));
  // Both lists matter for the rows: aufbauen() shows the assigned tags and offers those of
  // allTags() that are not among them.
  connect(model_.get(), &DetailModel::fileTagsChanged, this, &TagsSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::allTagsChanged, this, &TagsSeite::spaeterAufbauen);
  // The new-tag section stays put below the rebuilt lists.
  auto* neuBereich = new QWidget(this);
  auto* v = new QVBoxLayout(neuBereich);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(kopfzeile(QStringLiteral("Neuer Tag")));
  auto* reihe = new QHBoxLayout;
  name_ = new QLineEdit(neuBereich);
  name_->setObjectName(QStringLiteral("name"));
  name_->setPlaceholderText(QStringLiteral("Name"));
  anlegen_ = new QPushButton(QStringLiteral("Anlegen"), neuBereich);
  anlegen_->setObjectName(QStringLiteral("anlegen"));
  anlegen_->setEnabled(false);
  reihe->addWidget(name_, 1);
  reihe->addWidget(anlegen_);
  v->addLayout(reihe);
  auto* palette = new QHBoxLayout;
  palette->setSpacing(0);
  // Buttons are appended to felder_ in palette order, which setFarbe() relies on when it uses one
  // index for both.
  for (const auto& [n, hex] : tagPalette()) {
    auto* feld = new QToolButton(neuBereich);
    feld->setObjectName(QStringLiteral("farbe-") + hex);
    feld->setAccessibleName(n);
    feld->setCheckable(true);
    feld->setAutoRaise(true);
    feld->setMinimumHeight(36);
    // The ring marks the choice; the checked state is for accessibility.
    feld->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    feld->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A structured binding cannot be captured by a lambda before C++20, so the value is copied
    // into an ordinary variable first.
    const QString h = hex;
    connect(feld, &QToolButton::clicked, this, [this, h] { setFarbe(h); });
    palette->addWidget(feld);
    felder_.push_back(feld);
  }
  v->addLayout(palette);
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Spaces and tabs only (a line break counts as a character here).
    QString rest = t;
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove(0, 1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) rest.chop(1);
    // The blanks were stripped from a copy, just to see whether anything is left: two spaces leave
    // nothing, while a letter between spaces counts. The field keeps its text, and anlegen()
    // passes it on as typed.
    anlegen_->setEnabled(!rest.isEmpty());
  });
  connect(anlegen_, &QPushButton::clicked, this, &TagsSeite::anlegen);
  // Enter follows the button's state, so an empty name is refused on this path too.
  connect(name_, &QLineEdit::returnPressed, this, [this] {
    if (anlegen_->isEnabled()) anlegen();
  });
  // Draws the colour icons for the first time, so it must come after the loop that fills felder_.
  setFarbe(farbe_);
  unten()->addWidget(neuBereich);
  aufbauen();
  model_->loadTags();
}

// Redraws all the buttons, because both the old and the new choice change. A click on the chosen
// colour has already unchecked that button; setChecked() puts it back, so one colour stays
// selected. The comparison is exact, so hex has to be spelled as in tagPalette().
void TagsSeite::setFarbe(const QString& hex) {
  farbe_ = hex;
  for (std::size_t i = 0; i < felder_.size(); ++i) {
    const QString h = tagPalette()[i].second;
    const bool gewaehlt = h == hex;
    felder_[i]->setChecked(gewaehlt);
    // On the 40 pixel square the dot covers 7 to 33. The ring runs along 4 to 36 with a pen of 2,
    // so its inner edge is at 5 and a gap of 2 remains between ring and dot.
    QPixmap bild(40, 40);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(farbeAusHex(h).value_or(standardFarbe(Standardfarbe::grau)));
    p.drawEllipse(QRectF(7, 7, 26, 26));
    if (gewaehlt) {
      QColor rand = primaerFarbe();
      rand.setAlphaF(0.6);
      p.setPen(QPen(rand, 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(4, 4, 32, 32));
    }
    // The painter must let go of the pixmap before the pixmap is copied into an icon.
    p.end();
    felder_[i]->setIcon(QIcon(bild));
    felder_[i]->setIconSize(QSize(40, 40));
  }
}

// The name is read before clear(), which also disables the button through textChanged. The chosen
// colour stays for the next tag.
void TagsSeite::anlegen() {
  const QString name = name_->text();
  name_->clear();
  model_->createAndAssignTag(name, farbe_);
}

void TagsSeite::aufbauen() {
  zeilenLeeren();
  zeilen()->addWidget(kopfzeile(QStringLiteral("Zugeordnet")));
  const auto& eigene = model_->fileTags();
  // There is no early return as on the other pages, because the tags that can be added must still
  // follow.
  if (eigene.empty()) {
    auto* leer = textLabel(QStringLiteral("Keine Tags."), TextStil::body, sekundaerFarbe());
    leer->setObjectName(QStringLiteral("keineTags"));
    zeilen()->addWidget(leer);
  }
  for (const auto& t : eigene) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("zugeordnet-%1").arg(t.id));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 0, 0, 0);
    auto* punkt = new QLabel;
    punkt->setPixmap(Symbol::pixmap(QStringLiteral("circle.fill"), 14, tagFarbe(t.color), punkt->devicePixelRatioF()));
    h->addWidget(punkt);
    h->addWidget(textLabel(q(t.name), TextStil::body, primaerFarbe()), 1);
    auto* weg = new QToolButton;
    weg->setObjectName(QStringLiteral("entfernen"));
    weg->setAutoRaise(true);
    weg->setIcon(Symbol::icon(QStringLiteral("minus.circle.fill"), standardFarbe(Standardfarbe::rot)));
    weg->setAccessibleName(q(t.name) + QStringLiteral(" entfernen"));
    // The handler keeps only the id and the model, so it does not refer to list entries that a
    // reload replaces.
    const qint64 id = t.id;
    connect(weg, &QToolButton::clicked, this, [m = model_, id] { m->untagFile(id); });
    h->addWidget(weg);
    zeilen()->addWidget(zeile);
  }
  // Collects the tags whose id is not assigned yet: with 1, 2 and 3 in all and 2 assigned, 1 and 3
  // are offered. If nothing remains, the heading is left out as well.
  std::vector<varnelcore::Tag> verfuegbar;
  for (const auto& t : model_->allTags()) {
    bool vergeben = false;
    for (const auto& e : eigene) vergeben = vergeben || e.id == t.id;
    if (!vergeben) verfuegbar.push_back(t);
  }
  if (!verfuegbar.empty()) {
    auto* kopf = kopfzeile(QStringLiteral("Hinzufügen"));
    kopf->setObjectName(QStringLiteral("hinzufuegenKopf"));
    zeilen()->addWidget(kopf);
    for (const auto& t : verfuegbar) {
      auto* b = knopf(q(t.name), QStringLiteral("circle.fill"));
      // Replaces the accent-coloured icon from knopf() with one in the tag's colour.
      b->setIcon(Symbol::icon(QStringLiteral("circle.fill"), tagFarbe(t.color)));
      b->setObjectName(QStringLiteral("hinzufuegen-%1").arg(t.id));
      const qint64 id = t.id;
      connect(b, &QToolButton::clicked, this, [m = model_, id] { m->tagFile(id); });
      zeilen()->addWidget(b, 0, Qt::AlignLeft);
    }
  }
}

// ---- AktivitaetSeite ----

AktivitaetSeite::AktivitaetSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : ListenSeite(std::move(model), eltern) {
  // Shows what the model already holds, then requests the entries; the connections come first so
  // that the result triggers a rebuild.
  setObjectName(QStringLiteral("AktivitaetSeite"));
  connect(model_.get(), &DetailModel::activityChanged, this, &AktivitaetSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &AktivitaetSeite::spaeterAufbauen);
  aufbauen();
  model_->loadActivity();
}

void AktivitaetSeite::aufbauen() {
  zeilenLeeren();
  const auto& eintraege = model_->activity();
  // The placeholder appears only when the model is idle. During a load the page stays blank, and
  // busyChanged leads to another rebuild at its end.
  if (eintraege.empty()) {
    if (!model_->busy())
      zeilen()->addWidget(platzhalter(QStringLiteral("Keine Aktivität"), QStringLiteral("list.bullet.rectangle")));
    return;
  }
  for (const auto& e : eintraege) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("aktivitaet-%1").arg(e.id));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    // Aligned to the top, so that the symbol stays beside the title when the text column wraps to
    // several lines.
    h->addWidget(symbolLabel(aktivitaetsSymbol(q(e.action)), Gestaltung::instanz().akzent(), 18), 0, Qt::AlignTop);
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(2);
    spalte->addWidget(textLabel(aktivitaetsTitel(q(e.action)), TextStil::body, primaerFarbe()));
    QStringList teile{q(e.user_name), longRelativeDateText(q(e.created_at))};
    if (e.details) teile << aktivitaetsDetails(q(*e.details));
    spalte->addWidget(textLabel(teile.join(QStringLiteral(" · ")), TextStil::subheadline, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    zeilen()->addWidget(zeile);
  }
}

// ---- TeilenSeite ----

TeilenSeite::TeilenSeite(std::shared_ptr<DetailModel> model, bool istOrdner, FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), istOrdner_(istOrdner), blatt_(blatt) {
  // One call loads both shares and links. Their two signals lead to the same delayed rebuild,
  // which draws both sections together.
  setObjectName(QStringLiteral("TeilenSeite"));
  connect(model_.get(), &DetailModel::sharesChanged, this, &TeilenSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::linksChanged, this, &TeilenSeite::spaeterAufbauen);
  aufbauen();
  model_->loadSharesAndLinks();
}

void TeilenSeite::aufbauen() {
  zeilenLeeren();
  zeilen()->addWidget(kopfzeile(QStringLiteral("Personen")));
  for (const auto& sh : model_->shares()) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("freigabe-%1").arg(sh.id));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(symbolLabel(QStringLiteral("person.crop.circle"), sekundaerFarbe(), 28));
    auto* name = textLabel(freigabeName(sh), TextStil::body, primaerFarbe());
    // textLabel() turns wrapping on; a name is kept on one line beside the permission button.
    name->setWordWrap(false);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name, 1);
    auto* recht = new QToolButton;
    recht->setObjectName(QStringLiteral("recht"));
    recht->setText(rechtText(sh.permission));
    recht->setFont(schrift(TextStil::subheadline));
    recht->setPopupMode(QToolButton::InstantPopup);
    recht->setAutoRaise(true);
    // setMenu() does not take ownership, so the button is made the parent and the menu goes away
    // with the row.
    auto* menue = new QMenu(recht);
    auto* gruppe = new QActionGroup(menue);
    gruppe->setExclusive(true);
    menue->addSection(QStringLiteral("Recht"));
    for (auto r : alleRechte()) {
      auto* a = menue->addAction(rechtText(r));
      a->setCheckable(true);
      a->setChecked(r == sh.permission);
      gruppe->addAction(a);
      // triggered reports a choice by the user, whereas toggled would also fire for the entry that
      // the exclusive group unchecks. Picking the current permission triggers too, and
      // rechtWaehlen() ignores it.
      connect(a, &QAction::triggered, this, [this, sh, r] { rechtWaehlen(sh, r); });
    }
    menue->addSeparator();
    auto* weg = menue->addAction(Symbol::icon(QStringLiteral("person.badge.minus"), standardFarbe(Standardfarbe::rot)),
                                 QStringLiteral("Zugriff entfernen"));
    weg->setObjectName(QStringLiteral("zugriffEntfernen"));
    connect(weg, &QAction::triggered, this, [this, sh] { entfernenFragen(sh); });
    recht->setMenu(menue);
    h->addWidget(recht);
    zeilen()->addWidget(zeile);
  }
  auto* hinzu = knopf(QStringLiteral("Person hinzufügen …"), QStringLiteral("person.badge.plus"));
  hinzu->setObjectName(QStringLiteral("personHinzufuegen"));
  connect(hinzu, &QToolButton::clicked, this, &TeilenSeite::personHinzufuegen);
  zeilen()->addWidget(hinzu, 0, Qt::AlignLeft);
  if (model_->shares().empty())
    zeilen()->addWidget(fusszeile(istOrdner_ ? QStringLiteral(
                                                   "Noch mit niemandem geteilt. Wer den Ordner bekommt, sieht alles darin.")
                                             : QStringLiteral("Noch mit niemandem geteilt.")));

  zeilen()->addWidget(kopfzeile(QStringLiteral("Öffentliche Links")));
  for (const auto& l : model_->links()) {
    auto* zeile = new QToolButton;
    zeile->setObjectName(QStringLiteral("link-%1").arg(l.id));
    zeile->setAutoRaise(true);
    zeile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    zeile->setIcon(Symbol::icon(QStringLiteral("link"), Gestaltung::instanz().akzent()));
    zeile->setText(QStringLiteral("Jeder mit dem Link\n") + linkZusammenfassung(l));
    zeile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The link is captured by value, since the model's list may be replaced before the click. The
    // new page looks up the latest state by the link's id.
    connect(zeile, &QToolButton::clicked, this, [this, l] {
      if (blatt_) blatt_->blattZeigen(new LinkOptionen(model_, l, istOrdner_, blatt_), QStringLiteral("Link"));
    });
    imMenue(zeile, [this, l, zeile](QMenu& m) {
      m.addAction(Symbol::icon(QStringLiteral("doc.on.doc"), primaerFarbe()), QStringLiteral("Link kopieren"), this,
                  [this, l] {
                    if (blatt_) blatt_->linkKopieren(l);
                  });
      // Sharing is offered only for a complete address. A relative one such as s/abc can be a
      // valid QUrl but has no scheme, so the entry is left out; copying remains available.
      const QUrl url(q(l.url), QUrl::StrictMode);
      if (url.isValid() && !url.scheme().isEmpty())
        m.addAction(Symbol::icon(QStringLiteral("square.and.arrow.up"), primaerFarbe()), QStringLiteral("Link teilen …"),
                    this, [this, zeile, u = l.url] { linkTeilen(q(u), model_->itemName(), zeile); });
      m.addAction(Symbol::icon(QStringLiteral("link.badge.plus"), standardFarbe(Standardfarbe::rot)),
                  QStringLiteral("Link widerrufen"), this, [this, l] { widerrufenFragen(l); });
    });
    zeilen()->addWidget(zeile);
  }
  auto* erstellen = knopf(QStringLiteral("Öffentlichen Link erstellen"), QStringLiteral("link.badge.plus"));
  erstellen->setObjectName(QStringLiteral("linkErstellen"));
  connect(erstellen, &QToolButton::clicked, this, [m = model_] { m->createLink(); });
  zeilen()->addWidget(erstellen, 0, Qt::AlignLeft);
  zeilen()->addWidget(fusszeile(
      istOrdner_ ? QStringLiteral("Wer den Link hat, kann den Ordner ohne Anmeldung öffnen — auf Wunsch mit Passwort, "
                                  "Ablauf und Download-Grenze.")
                 : QStringLiteral("Wer den Link hat, kann die Datei ohne Anmeldung öffnen — auf Wunsch mit Passwort, "
                                  "Ablauf und Download-Grenze.")));
}

// An unchanged permission needs no request. Without a user id the access could be removed but not
// granted again, so this must be checked before rechtAendern() starts with the removal.
void TeilenSeite::rechtWaehlen(const varnelcore::Share& share, varnelcore::SharePermission neu) {
  if (neu == share.permission || !share.shared_with) return;
  rechtAendern(model_, share.id, *share.shared_with, neu);
}

// zuEntfernen_ marks the share while the box is open and is cleared at the end, whatever the
// answer. If no name is stored, the sentence begins with the general words instead.
void TeilenSeite::entfernenFragen(const varnelcore::Share& share) {
  zuEntfernen_ = share;
  const qint64 id = share.id;
  const QString wer = share.shared_with_name ? isoliert(q(*share.shared_with_name)) : QStringLiteral("Die Person");
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Zugriff entfernen?"),
      wer + QStringLiteral(" kommt danach nicht mehr an ") + zitat(model_->itemName()) + QStringLiteral("."),
      QStringLiteral("Entfernen"), true, [m = model_, id] { m->removeShare(id); },
      [self = QPointer<TeilenSeite>(this)] {
        if (self) self->zuEntfernen_.reset();
      });
}

// The confirmed action revokes through the model and stays on this page; the linksChanged signal
// updates the list. LinkOptionen asks the same question but leaves its page afterwards.
void TeilenSeite::widerrufenFragen(const varnelcore::PublicLink& link) {
  zuWiderrufen_ = link;
  const qint64 id = link.id;
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Öffentlichen Link widerrufen?"),
      QStringLiteral("Wer die Adresse schon hat, kommt danach nicht mehr an ") +
          (istOrdner_ ? QStringLiteral("den Ordner") : QStringLiteral("die Datei")) + QStringLiteral("."),
      QStringLiteral("Widerrufen"), true, [m = model_, id] { m->revokeLink(id); },
      [self = QPointer<TeilenSeite>(this)] {
        if (self) self->zuWiderrufen_.reset();
      });
}

// open() does not block, so the dialog lives on the heap and deletes itself when closed.
void TeilenSeite::personHinzufuegen() {
  auto* d = new PersonHinzufuegen(model_, this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
}

// ---- LinkOptionen ----

LinkOptionen::LinkOptionen(std::shared_ptr<DetailModel> model, varnelcore::PublicLink link, bool istOrdner,
                           FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), link_(std::move(link)), istOrdner_(istOrdner), blatt_(blatt) {
  // Starts no load of its own: it shows the link it was given and follows linksChanged for later
  // edits.
  setObjectName(QStringLiteral("LinkOptionen"));
  connect(model_.get(), &DetailModel::linksChanged, this, &LinkOptionen::spaeterAufbauen);
  aufbauen();
}

// Searches the model's list by id to get the state after the last reload. If the link is no longer
// listed, for example after it was revoked, the copy from the constructor is used. It returns a
// copy, because a reference into the list would not survive a reload.
varnelcore::PublicLink LinkOptionen::aktuellerLink() const {
  for (const auto& l : model_->links())
    if (l.id == link_.id) return l;
  return link_;
}

void LinkOptionen::aufbauen() {
  zeilenLeeren();
  const auto l = aktuellerLink();
  auto* adresse = textLabel(umbruchText(q(l.url)), TextStil::callout, primaerFarbe());
  adresse->setObjectName(QStringLiteral("adresse"));
  // Replaces the font from textLabel() with a monospaced one of the same point size.
  adresse->setFont(QFont(QStringLiteral("monospace"), schrift(TextStil::callout).pointSize()));
  adresse->setTextInteractionFlags(Qt::TextSelectableByMouse);
  adresse->setAccessibleName(q(l.url));
  zeilen()->addWidget(adresse);
  auto* kopieren = knopf(QStringLiteral("Link kopieren"), QStringLiteral("doc.on.doc"));
  kopieren->setObjectName(QStringLiteral("linkKopieren"));
  // Looks the link up at the moment of the click and not when the button was built.
  connect(kopieren, &QToolButton::clicked, this, [this] {
    if (blatt_) blatt_->linkKopieren(aktuellerLink());
  });
  zeilen()->addWidget(kopieren, 0, Qt::AlignLeft);
  const QUrl url(q(l.url), QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) {
    auto* teilen = knopf(QStringLiteral("Link teilen …"), QStringLiteral("square.and.arrow.up"));
    teilen->setObjectName(QStringLiteral("linkTeilen"));
    connect(teilen, &QToolButton::clicked, this,
            [this, teilen, u = l.url] { linkTeilen(q(u), model_->itemName(), teilen); });
    zeilen()->addWidget(teilen, 0, Qt::AlignLeft);
  }
  auto* summe = fusszeile(linkZusammenfassung(l));
  summe->setObjectName(QStringLiteral("zusammenfassung"));
  zeilen()->addWidget(summe);
  auto* bearbeiten = knopf(QStringLiteral("Passwort, Ablauf und Grenze …"), QStringLiteral("slider.horizontal.3"));
  bearbeiten->setObjectName(QStringLiteral("bearbeiten"));
  connect(bearbeiten, &QToolButton::clicked, this, &LinkOptionen::bearbeiten);
  zeilen()->addWidget(bearbeiten, 0, Qt::AlignLeft);
  auto* widerrufen = new QPushButton(QStringLiteral("Link widerrufen"));
  widerrufen->setObjectName(QStringLiteral("widerrufen"));
  QPalette pal = widerrufen->palette();
  pal.setColor(QPalette::ButtonText, standardFarbe(Standardfarbe::rot));
  widerrufen->setPalette(pal);
  // After a confirmation the coroutine revokes the link and then leads the view back, as this page
  // has no link to show any more. Nothing is remembered while the box is open, so the finish
  // handler is an empty lambda; it still has to be callable.
  connect(widerrufen, &QPushButton::clicked, this, [this] {
    const qint64 id = aktuellerLink().id;
    rueckfrageOeffnen(this, QStringLiteral("Öffentlichen Link widerrufen?"),
                      QStringLiteral("Wer die Adresse schon hat, kommt danach nicht mehr an ") +
                          (istOrdner_ ? QStringLiteral("den Ordner") : QStringLiteral("die Datei")) + QStringLiteral("."),
                      QStringLiteral("Widerrufen"), true, [m = model_, id, b = blatt_] { widerrufenUndZurueck(m, id, b); },
                      [] {});
  });
  zeilen()->addWidget(widerrufen);
}

// The editor works on a copy of the link and returns the new values through the first handler,
// which does nothing if this page has been deleted. The cancel handler is left empty, which the
// editor tests for.
void LinkOptionen::bearbeiten() {
  auto* e = new PublicLinkEditor(
      aktuellerLink(),
      [self = QPointer<LinkOptionen>(this)](std::optional<QString> pw, std::optional<QString> bis,
                                            std::optional<qint64> limit) {
        if (!self) return;
        // The id is taken now: the list may have reloaded meanwhile.
        self->model_->updateLink(self->aktuellerLink().id, std::move(pw), std::move(bis), limit);
      },
      {}, this);
  e->setAttribute(Qt::WA_DeleteOnClose);
  e->open();
}

// ---- PersonHinzufuegen ----

PersonHinzufuegen::PersonHinzufuegen(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : QDialog(eltern), model_(std::move(model)) {
  setObjectName(QStringLiteral("PersonHinzufuegen"));
  setWindowTitle(QStringLiteral("Person hinzufügen"));
  resize(420, 440);
  auto* v = new QVBoxLayout(this);
  auto* leiste = new QHBoxLayout;
  auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
  abbrechen->setObjectName(QStringLiteral("abbrechenKnopf"));
  connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
  leiste->addWidget(abbrechen);
  leiste->addStretch(1);
  v->addLayout(leiste);
  suche_ = new QLineEdit(this);
  suche_->setObjectName(QStringLiteral("suche"));
  suche_->setPlaceholderText(QStringLiteral("Name oder E-Mail"));
  v->addWidget(suche_);
  auto* flaeche = new QScrollArea(this);
  flaeche->setWidgetResizable(true);
  flaeche->setFrameShape(QFrame::NoFrame);
  auto* inhalt = new QWidget(flaeche);
  auto* spalte = new QVBoxLayout(inhalt);
  zeilen_ = new QVBoxLayout;
  spalte->addLayout(zeilen_);
  spalte->addStretch(1);
  flaeche->setWidget(inhalt);
  v->addWidget(flaeche, 1);
  verzoegerung_.setSingleShot(true);
  verzoegerung_.setInterval(300);
  // start() on a running timer begins the interval again: keystrokes at 0, 200 and 400 ms lead to
  // a single search at 700 ms. qOverload<> picks the version of start() without an argument, which
  // uses the interval set above.
  connect(suche_, &QLineEdit::textChanged, &verzoegerung_, qOverload<>(&QTimer::start));
  // The text is read when the time is up, so the search uses the latest input.
  connect(&verzoegerung_, &QTimer::timeout, this, [this] { model_->searchUsers(suche_->text()); });
  connect(model_.get(), &DetailModel::userResultsChanged, this, &PersonHinzufuegen::aufbauen);
  aufbauen();
  // The first run (an empty text) clears the results of an earlier search.
  verzoegerung_.start();
}

// Empties the list in the same way as ListenSeite::zeilenLeeren(): hidden at once, deleted later,
// items freed here. It runs directly on userResultsChanged, without the delayed rebuild of the
// pages.
void PersonHinzufuegen::aufbauen() {
  while (auto* item = zeilen_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const auto& leute = model_->userResults();
  if (leute.empty()) {
    // An empty result has two meanings: with an empty field the text invites a search, otherwise
    // it says that nobody matches and quotes the input.
    const QString s = suche_->text();
    auto* titel = textLabel(s.isEmpty() ? QStringLiteral("Person suchen") : QStringLiteral("Niemand gefunden"),
                            TextStil::title3, sekundaerFarbe());
    titel->setObjectName(QStringLiteral("leerTitel"));
    titel->setAlignment(Qt::AlignCenter);
    auto* text = textLabel(s.isEmpty() ? QStringLiteral("Name oder E-Mail-Adresse eingeben.")
                                       : QStringLiteral("Keine Person passt zu ") + zitat(s) + QStringLiteral("."),
                           TextStil::body, sekundaerFarbe());
    text->setObjectName(QStringLiteral("leerText"));
    text->setAlignment(Qt::AlignCenter);
    zeilen_->addWidget(titel);
    zeilen_->addWidget(text);
    return;
  }
  for (const auto& u : leute) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("person-%1").arg(u.id));
    auto* h = new QHBoxLayout(zeile);
    h->setSpacing(12);
    h->addWidget(symbolLabel(QStringLiteral("person.crop.circle"), sekundaerFarbe(), 28));
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(1);
    spalte->addWidget(textLabel(q(u.name), TextStil::body, primaerFarbe()));
    spalte->addWidget(textLabel(q(u.email), TextStil::footnote, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    auto* teilen = new QToolButton;
    teilen->setObjectName(QStringLiteral("teilen"));
    teilen->setText(QStringLiteral("Teilen"));
    teilen->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
    teilen->setPopupMode(QToolButton::InstantPopup);
    auto* menue = new QMenu(teilen);
    for (auto r : alleRechte()) {
      // Copied for the handler, because u refers to the model's result list, which the next search
      // may replace.
      const qint64 id = u.id;
      // Choosing a permission shares at once. this-> is needed because the local button teilen
      // hides the method of the same name.
      menue->addAction(rechtText(r), this, [this, id, r] { this->teilen(id, r); });
    }
    teilen->setMenu(menue);
    h->addWidget(teilen);
    zeilen_->addWidget(zeile);
  }
}

// Returns before the request is done; the coroutine closes the dialog later, if it still exists.
void PersonHinzufuegen::teilen(qint64 userId, varnelcore::SharePermission recht) {
  teilenUndSchliessen(model_, userId, recht, QPointer<QDialog>(this));
}

// ---- PublicLinkEditor ----

PublicLinkEditor::PublicLinkEditor(varnelcore::PublicLink link, Speichern onSave, std::function<void()> onCancel,
                                   QWidget* eltern)
    : QDialog(eltern),
      link_(std::move(link)),
      onSave_(std::move(onSave)),
      onCancel_(std::move(onCancel)),
      stand_(linkEditorAnfang(link_)) {
  // link_ is already initialised when linkEditorAnfang() reads it, as members are built in the
  // order of their declaration. The moved-from parameter must not be used any more.
  setObjectName(QStringLiteral("PublicLinkEditor"));
  setWindowTitle(QStringLiteral("Link bearbeiten"));
  setFixedSize(440, 440);
  auto* v = new QVBoxLayout(this);
  auto* adresse = textLabel(umbruchText(q(link_.url)), TextStil::callout, sekundaerFarbe());
  adresse->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The accessible name takes the stored address directly, while the visible text goes through
  // umbruchText() first.
  adresse->setAccessibleName(q(link_.url));
  // Room for two lines plus 4 pixels: with a line spacing of 18 this is 40.
  adresse->setMaximumHeight(QFontMetrics(adresse->font()).lineSpacing() * 2 + 4);
  v->addWidget(adresse);

  mitAblauf_ = new QCheckBox(QStringLiteral("Läuft ab"), this);
  mitAblauf_->setObjectName(QStringLiteral("mitAblauf"));
  ablaufFeld_ = new QDateTimeEdit(this);
  ablaufFeld_->setObjectName(QStringLiteral("ablauf"));
  ablaufFeld_->setCalendarPopup(true);
  ablaufFeld_->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  ablaufFeld_->setTimeSpec(Qt::LocalTime);
  const QDateTime jetzt = QDateTime::currentDateTime();
  // With an expiry in the past, a minimum of now would push the shown date forward. The earlier of
  // the two moments is taken, so the old date remains displayable.
  ablaufFeld_->setMinimumDateTime(std::min(jetzt, stand_.anfangAblauf.toLocalTime()));
  ablaufFeld_->setDateTime(stand_.ablauf.toLocalTime());
  ablaufHinweis_ = textLabel(QStringLiteral("In deiner Ortszeit. Danach lässt sich der Link nicht mehr öffnen."),
                             TextStil::footnote, sekundaerFarbe());
  v->addWidget(mitAblauf_);
  v->addWidget(ablaufFeld_);
  v->addWidget(ablaufHinweis_);

  mitPasswort_ = new QCheckBox(QStringLiteral("Passwort verlangen"), this);
  mitPasswort_->setObjectName(QStringLiteral("mitPasswort"));
  passwort_ = new QLineEdit(this);
  passwort_->setObjectName(QStringLiteral("passwort"));
  passwort_->setEchoMode(QLineEdit::Password);
  passwort_->setPlaceholderText(link_.password_set ? QStringLiteral("Neues Passwort") : QStringLiteral("Passwort"));
  passwortHinweis_ = textLabel(QStringLiteral("Leer lassen, um das bisherige Passwort zu behalten."),
                               TextStil::footnote, sekundaerFarbe());
  v->addWidget(mitPasswort_);
  v->addWidget(passwort_);
  v->addWidget(passwortHinweis_);

  mitLimit_ = new QCheckBox(QStringLiteral("Downloads begrenzen"), this);
  mitLimit_->setObjectName(QStringLiteral("mitLimit"));
  limitZeile_ = new QWidget(this);
  auto* limitZeile = new QHBoxLayout(limitZeile_);
  limitZeile->setContentsMargins(0, 0, 0, 0);
  limitZeile->addWidget(new QLabel(QStringLiteral("Höchstens"), limitZeile_));
  limitFeld_ = new QSpinBox(limitZeile_);
  limitFeld_->setObjectName(QStringLiteral("limit"));
  limitFeld_->setRange(1, 100000);
  // A stored limit beyond the range shows clamped but stays as it is until
  // the user changes the field.
  limitFeld_->setValue(static_cast<int>(std::clamp<qint64>(stand_.limit, 1, 100000)));
  limitZeile->addWidget(limitFeld_, 1);
  v->addWidget(mitLimit_);
  v->addWidget(limitZeile_);
  v->addStretch(1);

  auto* knoepfe = new QDialogButtonBox(this);
  auto* abbrechen = knoepfe->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  abbrechen->setObjectName(QStringLiteral("abbrechenKnopf"));
  speichern_ = knoepfe->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
  speichern_->setObjectName(QStringLiteral("speichern"));
  v->addWidget(knoepfe);

  // Set before the connections below, so that the initial values do not pass through the handlers.
  // Otherwise a stored limit of 250000 could be replaced by the clamped 100000, and the untouched
  // date would count as edited.
  mitAblauf_->setChecked(stand_.mitAblauf);
  mitPasswort_->setChecked(stand_.mitPasswort);
  mitLimit_->setChecked(stand_.mitLimit);
  connect(mitAblauf_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitAblauf = an;
    zeigen();
  });
  // ablaufBearbeitet separates a date the user changed from the one filled in at the start.
  connect(ablaufFeld_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) {
    stand_.ablauf = d;
    stand_.ablaufBearbeitet = true;
  });
  connect(mitPasswort_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitPasswort = an;
    zeigen();
  });
  connect(passwort_, &QLineEdit::textChanged, this, [this](const QString& t) {
    stand_.passwort = t;
    zeigen();
  });
  connect(mitLimit_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitLimit = an;
    zeigen();
  });
  connect(limitFeld_, &QSpinBox::valueChanged, this, [this](int w) { stand_.limit = w; });
  // The cancel handler is optional; LinkOptionen passes none.
  connect(abbrechen, &QPushButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
    reject();
  });
  connect(speichern_, &QPushButton::clicked, this, &PublicLinkEditor::speichern);
  zeigen();
}

// Overwrites whatever characters are left in stand_ when the editor is destroyed.
PublicLinkEditor::~PublicLinkEditor() { stand_.passwort.fill(QChar(u'\0')); }

// Reads nothing but stand_ and link_, so calling it repeatedly does no harm. Hidden fields keep
// their contents: switching the password off and on again brings back what was typed.
void PublicLinkEditor::zeigen() {
  ablaufFeld_->setVisible(stand_.mitAblauf);
  ablaufHinweis_->setVisible(stand_.mitAblauf);
  passwort_->setVisible(stand_.mitPasswort);
  passwortHinweis_->setVisible(stand_.mitPasswort && link_.password_set);
  limitZeile_->setVisible(stand_.mitLimit);
  speichern_->setEnabled(linkSpeichernErlaubt(link_, stand_));
}

// The permission to save is tested here too, since the method can be called without the button.
// The values are handed over first and the dialog closes second, because closing empties the
// password.
void PublicLinkEditor::speichern() {
  if (!linkSpeichernErlaubt(link_, stand_)) return;
  auto a = linkSpeichern(link_, stand_);
  if (onSave_) onSave_(std::move(a.passwort), a.ablauf, a.limit);
  accept();
}

// Reached from accept() and reject() alike. clear() fires textChanged, so stand_ is updated and
// zeigen() runs again before the dialog closes.
void PublicLinkEditor::done(int r) {
  // The typed password does not outlive the editor's window.
  passwort_->clear();
  stand_.passwort.clear();
  QDialog::done(r);
}

}  // namespace vqkit
