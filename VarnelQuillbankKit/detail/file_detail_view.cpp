/*
 * Builds and drives a fixed-size dialog showing the details of one file or one folder. The root
 * page has a header, an action row and sections of facts, and further pages are stacked on top of
 * it, with blaetter_ recording the way back. One shared model feeds the root and the pages: the
 * loads are started once the root is connected, and the model's change signals queue a refill of
 * the root's lower part. Download, favourite toggle and saving a copy run as coroutines that may
 * outlast the dialog, so they hold guarded pointers or a share of the model. After a version is
 * restored, aktuelle_ and markeOffen_ decide which version is shown and downloaded.
 */
#include "VarnelQuillbankKit/detail/file_detail_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/datei_ablage.h"
#include "VarnelQuillbankKit/model/basis/starte.h"
#include "VarnelQuillbankKit/model/detail/sperre_umschalten.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/design/zeichnungen.h"
#include "VarnelQuillbankKit/detail/aktions_reihe.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"
#include "VarnelQuillbankKit/detail/aktivitaet_seite.h"
#include "VarnelQuillbankKit/detail/fassungen_seite.h"
#include "VarnelQuillbankKit/detail/kommentare_seite.h"
#include "VarnelQuillbankKit/detail/tag_kapsel.h"
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"
#include "VarnelQuillbankKit/detail/tags_seite.h"
#include "VarnelQuillbankKit/detail/teilen_seite.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "platform/teilen/teilen.h"

namespace vqkit {
namespace {

using seite::q;
using seite::textLabel;

// The heading role goes into the accessible description, because a bold label alone tells a screen
// reader nothing about structure. The top margin of 14 sets a section apart from the one above.
QLabel* abschnittsTitel(const QString& t) {
  auto* l = textLabel(t, TextStil::title3, primaerFarbe());
  l->setFont(schrift(TextStil::title3, QFont::Bold));
  l->setContentsMargins(0, 14, 0, 0);
  l->setAccessibleDescription(QStringLiteral("Überschrift"));
  return l;
}

// One information row: label left in the secondary colour, the value right.
QWidget* infoZeile(const QString& label, const QString& wert, bool waehlbar = true) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("InfoZeilenStil"));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 4, 0, 4);
  h->setSpacing(12);
  auto* l = textLabel(label, TextStil::body, sekundaerFarbe());
  // The label keeps to one line while the value takes the remaining width through its stretch of
  // 1, so a long value gives way before the label does.
  l->setWordWrap(false);
  h->addWidget(l, 0, Qt::AlignTop);
  h->addSpacing(12);
  auto* v = textLabel(wert, TextStil::body, primaerFarbe());
  // The object name is made from the label, so a row's value can be found by the text beside it:
  // the label "Typ" gives "wert-Typ".
  v->setObjectName(QStringLiteral("wert-") + label);
  v->setAlignment(Qt::AlignRight | Qt::AlignTop);
  if (waehlbar) v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  h->addWidget(v, 1);
  return w;
}

// Owns the thumbnail fetch and, as their parent, the loaders using it; the
// loaders go first.
class AbrufHalter : public QObject {
 public:
  AbrufHalter(SessionModel* session, QObject* eltern)
      : QObject(eltern), abruf(std::make_unique<SessionThumbnailAbruf>(session)) {}
  // The body of a destructor runs before the members are destroyed, while QObject deletes children
  // only after that. Without this line the loaders would still exist when abruf, which they use,
  // is already gone.
  ~AbrufHalter() override { qDeleteAll(children()); }
  std::unique_ptr<SessionThumbnailAbruf> abruf;
};

// The drawn picture of the header: folder, document symbol or thumbnail.
class KopfBild : public QWidget {
 public:
  KopfBild(std::optional<varnelcore::FileItem> datei, QWidget* eltern = nullptr)
      : QWidget(eltern), datei_(std::move(datei)) {
    setObjectName(QStringLiteral("vorschau"));
    // Tests the member, not the parameter, which has been moved from by now. A missing file means
    // a folder, whose drawing gets 130 pixels of height instead of 220.
    setFixedHeight(datei_ ? 220 : 130);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // No file item stands for a folder here; the document symbol below needs the MIME type and
    // name that only a file item brings.
    if (!datei_) {
      zeichneOrdnergrafik(p, QRectF(rect()), 150, Gestaltung::instanz().akzent());
      return;
    }
    const Dateityp typ = dateityp(q(datei_->mime_type), q(datei_->name));
    zeichneDokumentsymbol(p, QRectF(rect()).adjusted(0, 0, 0, -4), typ, endungVon(q(datei_->name)), 200);
  }

 private:
  std::optional<varnelcore::FileItem> datei_;
};

// The copy goes to the chosen place off the GUI thread; a failure shows in
// the sheet's error section.
QCoro::Task<> kopieAblegen(std::shared_ptr<DetailModel> m, QString quelle, QString ziel) {
  // The model is taken by value as a shared pointer, so the coroutine keeps it alive until the
  // copy has ended, even when the sheet was closed meanwhile. Without a model a failure has no
  // place to show and is dropped.
  auto ablage = dateiAblegenImHintergrund(std::move(quelle), std::move(ziel));
  const auto fehler = co_await ablage;
  if (fehler && m) m->setError(*fehler);
}

// The newest version number of a list, if any.
std::optional<qint64> hoechsteFassung(const Liste<varnelcore::FileVersion>& versionen) {
  // Compares all entries instead of trusting the order of the list: versions 3, 7, 5 give 7. An
  // empty list gives no value, which callers must tell apart from a version number.
  std::optional<qint64> hoechste;
  for (const auto& v : versionen)
    if (!hoechste || v.version_nr > *hoechste) hoechste = v.version_nr;
  return hoechste;
}

// The star shows what the server has once the toggle is done: the
// favourites list read afterwards, else the flipped star only when the
// server took the toggle.
QCoro::Task<> favoritWechseln(QPointer<SessionModel> session, QPointer<FileDetailView> blatt, QString art, qint64 id,
                              bool gewuenscht) {
  // Session and sheet are guarded pointers because either may be destroyed while the request is
  // under way. Without a session no request is sent.
  if (!session) co_return;
  auto wechseln = session->toggleFavorite(std::move(art), id);
  const auto r = co_await wechseln;
  // Example: the user wanted the star on, so gewuenscht is true. If stern has a value, that value
  // wins; if it is empty and the toggle was not taken, !gewuenscht gives false and the star goes
  // out again.
  if (blatt) blatt->favoritZeigen(r.stern.value_or(r.umgeschaltet ? gewuenscht : !gewuenscht));
}

// Nothing is returned to the caller: the results arrive in the model, whose signals redraw the
// sheet. The coroutine's own share of the model keeps it alive until the loads are done.
QCoro::Task<> alleLaden(std::shared_ptr<DetailModel> m, bool datei) {
  // Side by side: each load starts before any has ended.
  auto a = m->loadSharesAndLinks();
  // A folder loads shares and links and stops here; lock, versions, comments and tags are fetched
  // for files alone.
  if (!datei) {
    co_await a;
    co_return;
  }
  auto b = m->loadLockStatus();
  auto c = m->loadVersions();
  auto d = m->loadComments();
  auto e = m->loadTags();
  // The order of these waits does not matter for speed, since the tasks are already running; the
  // coroutine ends when the slowest of them has.
  co_await a;
  co_await b;
  co_await c;
  co_await d;
  co_await e;
}

}  // namespace

// Opens the menu just below the anchor widget, or at the mouse pointer when there is no anchor.
// popup() returns at once, so the menu cannot be deleted here and has to delete itself on closing.
void linkTeilen(const QString& url, const QString& name, QWidget* anker) {
  auto* menue = vq::teilen::linkMenue(QUrl(url), name, anker);
  menue->setAttribute(Qt::WA_DeleteOnClose);
  menue->popup(anker ? anker->mapToGlobal(QPoint(0, anker->height())) : QCursor::pos());
}

// Fills the file side of the shared constructor and leaves the folder side empty. The rest of the
// class relies on exactly one of the two being set.
FileDetailView::FileDetailView(SessionModel* session, varnelcore::FileItem datei, std::optional<Unterseite> start,
                               QWidget* eltern)
    : FileDetailView(session, std::optional(std::move(datei)), std::nullopt, start, eltern) {}

FileDetailView::FileDetailView(SessionModel* session, varnelcore::Folder ordner, std::optional<Unterseite> start,
                               QWidget* eltern)
    : FileDetailView(session, std::nullopt, std::optional(std::move(ordner)), start, eltern) {}

// Common construction for both kinds. Wherever datei_ is empty, the code dereferences ordner_
// without a test, so a call with neither would be undefined behaviour.
FileDetailView::FileDetailView(SessionModel* session, std::optional<varnelcore::FileItem> datei,
                               std::optional<varnelcore::Folder> ordner, std::optional<Unterseite> start,
                               QWidget* eltern)
    : QDialog(eltern), session_(session), datei_(std::move(datei)), ordner_(std::move(ordner)) {
  setObjectName(QStringLiteral("FileDetailView"));
  setWindowTitle(QStringLiteral("Infos"));
  setFixedSize(560, 660);
  // Reads the members, because the parameters of the same kind were moved from in the initialiser
  // list.
  favorit_ = datei_ ? datei_->is_favorite : ordner_->is_favorite;
  // Starts with the version the item came with; a restore replaces it later. For a folder it stays
  // empty.
  if (datei_) aktuelle_ = datei_->current_version;
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  stapel_ = new QStackedWidget(this);
  stapel_->setObjectName(QStringLiteral("unterseiten"));
  aussen->addWidget(stapel_);
  // The stack must exist before this call, which adds the root page to it. The start page comes
  // after, so that it lies on top of the root and going back from it leads there.
  starten();
  if (start && model_) seiteOeffnen(*start);
  if (session_) hinweisEinblenden(this, session_);
}

FileDetailView::~FileDetailView() = default;

void FileDetailView::starten() {
  // An existing model means the root was built already; a second run would add another root and
  // connect the signals twice.
  if (model_) return;
  // A model needs a session with a client. Without either, model_ stays null and the sheet
  // consists of one page saying so.
  if (session_ && session_->client()) model_ = datei_ ? session_->detailModel(*datei_) : session_->detailModel(*ordner_);
  if (!model_) {
    keineSitzung_ = true;
    auto* leer = new QWidget;
    auto* v = new QVBoxLayout(leer);
    v->addStretch(1);
    auto* s = new QLabel;
    s->setPixmap(Symbol::pixmap(QStringLiteral("person.crop.circle.badge.exclamationmark"), 44, sekundaerFarbe(),
                                devicePixelRatioF()));
    s->setAlignment(Qt::AlignCenter);
    v->addWidget(s);
    auto* t = textLabel(QStringLiteral("Keine Sitzung"), TextStil::title3, sekundaerFarbe());
    t->setObjectName(QStringLiteral("keineSitzung"));
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    v->addStretch(2);
    auto* blatt = mitLeiste(leer, QStringLiteral("Infos"), true, false);
    stapel_->addWidget(blatt);
    // Even the page without a session is entered as the bottom of the stack, so blaetter_ is not
    // empty and closing works as on the normal root.
    blaetter_.push_back({blatt, std::nullopt});
    return;
  }
  // Building comes before loading: it connects the model's signals, and a change reported before
  // that would not reach the root.
  wurzelAufbauen();
  alleLaden(model_, datei_.has_value());
}

// Wraps a page in a column with a title bar on top and returns the wrapper, which is what goes
// into stapel_ and blaetter_. The layouts give bar and content their parent, so deleting the
// wrapper deletes the page with it.
QWidget* FileDetailView::mitLeiste(QWidget* inhalt, const QString& titel, bool wurzel, bool arbeit) {
  auto* blatt = new QWidget;
  auto* v = new QVBoxLayout(blatt);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* leiste = new QWidget(blatt);
  auto* h = new QHBoxLayout(leiste);
  h->setContentsMargins(12, 8, 12, 8);
  if (!wurzel) {
    auto* zurueckKnopf = new QToolButton(leiste);
    zurueckKnopf->setObjectName(QStringLiteral("zurueck"));
    zurueckKnopf->setText(QStringLiteral("‹ Zurück"));
    zurueckKnopf->setAccessibleName(QStringLiteral("Zurück"));  // without the chevron
    zurueckKnopf->setAutoRaise(true);
    connect(zurueckKnopf, &QToolButton::clicked, this, &FileDetailView::zurueck);
    h->addWidget(zurueckKnopf);
  } else {
    // The root has nowhere to go back to; the gap stands where the back button would be, so the
    // title is not pushed to the left edge by the button on the right.
    h->addSpacing(60);
  }
  auto* t = textLabel(titel, TextStil::headline, primaerFarbe());
  t->setFont(schrift(TextStil::headline, QFont::DemiBold));
  t->setAlignment(Qt::AlignCenter);
  t->setObjectName(QStringLiteral("titel"));
  h->addWidget(t, 1);
  // The activity display reads the model, so it is left out when there is none, whatever the
  // caller asked for.
  if (arbeit && model_) h->addWidget(seite::arbeitsAnzeige(model_, leiste));
  auto* fertig = new QPushButton(QStringLiteral("Fertig"), leiste);
  fertig->setObjectName(QStringLiteral("fertig"));
  // Push buttons in a dialog are auto-default, so Enter pressed elsewhere on the sheet could
  // trigger this one and close it.
  fertig->setAutoDefault(false);
  connect(fertig, &QPushButton::clicked, this, &QDialog::accept);
  h->addWidget(fertig);
  v->addWidget(leiste);
  v->addWidget(inhalt, 1);
  // The page's scroll area stays a Tab stop, so the keyboard scrolls a page
  // without controls too; it is named by the page.
  QList<QScrollArea*> flaechen = inhalt->findChildren<QScrollArea*>();
  // findChildren looks at descendants only. The root passes its scroll area as the content itself,
  // so that case has to be added by hand.
  if (auto* f = qobject_cast<QScrollArea*>(inhalt)) flaechen.prepend(f);
  for (QScrollArea* f : flaechen)
    if (f->accessibleName().isEmpty()) f->setAccessibleName(titel);
  return blatt;
}

// Builds the parts that stay for the life of the sheet: header, action row, progress bar and error
// section. Below them lies wurzelInhalt_, an empty layout that wurzelFuellen() clears and fills
// again on changes, so state kept in the upper widgets survives a refill.
void FileDetailView::wurzelAufbauen() {
  auto* flaeche = new QScrollArea;
  flaeche->setWidgetResizable(true);
  flaeche->setFrameShape(QFrame::NoFrame);
  wurzelFlaeche_ = new QWidget(flaeche);
  wurzelFlaeche_->setObjectName(QStringLiteral("infos"));
  auto* spalte = new QVBoxLayout(wurzelFlaeche_);
  spalte->setContentsMargins(20, 0, 20, 16);
  spalte->setSpacing(4);
  spalte->addWidget(kopf());
  spalte->addWidget(aktionsReihe());
  sichernFortschritt_ = new QProgressBar(wurzelFlaeche_);
  sichernFortschritt_->setObjectName(QStringLiteral("sichernFortschritt"));
  sichernFortschritt_->setAccessibleName(QStringLiteral("Sichern"));
  // A progress bar counts in whole numbers; a range of 1000 shows the fraction in steps of a tenth
  // of a percent.
  sichernFortschritt_->setRange(0, 1000);
  sichernFortschritt_->setTextVisible(false);
  sichernFortschritt_->setFixedHeight(6);
  sichernFortschritt_->hide();
  spalte->addWidget(sichernFortschritt_);
  spalte->addWidget(seite::fehlerAbschnitt(model_));
  wurzelInhalt_ = new QVBoxLayout;
  wurzelInhalt_->setSpacing(2);
  spalte->addLayout(wurzelInhalt_);
  spalte->addStretch(1);
  flaeche->setWidget(wurzelFlaeche_);
  auto* blatt = mitLeiste(flaeche, QStringLiteral("Infos"), true, true);
  stapel_->addWidget(blatt);
  // The root has no Unterseite value, which is how unterseiten() leaves it out.
  blaetter_.push_back({blatt, std::nullopt});

  // The root follows the model; the changes of one event-loop turn redraw
  // it once.
  auto neu = [this] {
    // Example: versions and comments change in the same turn. The first signal sets the flag and
    // queues a refill, the second finds the flag set and returns, so the page is rebuilt once with
    // both changes.
    if (fuellenAngesetzt_) return;
    fuellenAngesetzt_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the refill, so that a change arriving during it queues another pass
          // instead of being lost.
          fuellenAngesetzt_ = false;
          wurzelFuellen();
        },
        Qt::QueuedConnection);
  };
  for (auto signal : {&DetailModel::versionsChanged, &DetailModel::commentsChanged,
                      &DetailModel::sharesChanged, &DetailModel::linksChanged, &DetailModel::fileTagsChanged,
                      &DetailModel::lockChanged})
    connect(model_.get(), signal, this, neu);
  // The lock button sits in the action row, which a refill does not touch, so it needs its own
  // connection to follow the lock.
  connect(model_.get(), &DetailModel::lockChanged, this, &FileDetailView::sperrKnopfAktualisieren);
  connect(model_.get(), &DetailModel::linksChanged, this, [this] {
    if (teilenKnopf_ && teilenKnopf_->menu()) teilenKnopf_->menu()->setProperty("veraltet", true);
  });
  // Fills the page straight away from the item at hand; the loads add the rest as they come in.
  wurzelFuellen();
}

QWidget* FileDetailView::kopf() {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("kopf"));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 12, 0, 0);
  v->setSpacing(4);
  if (datei_ && datei_->has_thumbnail) {
    // The thumbnail, with the document symbol while none is loaded.
    auto* halter = new AbrufHalter(session_, w);
    auto* lader = new ThumbnailLader(halter->abruf.get(), halter);
    const auto typ = dateityp(q(datei_->mime_type), q(datei_->name));
    const QString endung = endungVon(q(datei_->name));
    // The drawing function is called long after kopf() has returned, hence type and extension are
    // captured by value.
    auto* bild = new ThumbnailView(lader, datei_->id, datei_->current_version, true, 220,
                                   [typ, endung](QPainter& p, const QRectF& r) {
                                     zeichneDokumentsymbol(p, r, typ, endung, 200);
                                   });
    bild->setObjectName(QStringLiteral("vorschau"));
    bild->setMaximumSize(240, 220);
    v->addWidget(bild, 0, Qt::AlignHCenter);
  } else {
    v->addWidget(new KopfBild(datei_));
  }
  v->addSpacing(16);
  const QString name = datei_ ? q(datei_->name) : q(ordner_->name);
  auto* n = textLabel(umbruchText(name), TextStil::title2, primaerFarbe());
  n->setFont(schrift(TextStil::title2, QFont::Bold));
  n->setObjectName(QStringLiteral("name"));
  n->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Leaves room for three lines of the name plus 4 pixels: with a line spacing of 24 the limit is
  // 76. This keeps a very long name from pushing the action row off the sheet.
  n->setMaximumHeight(QFontMetrics(n->font()).lineSpacing() * 3 + 4);
  v->addWidget(n);
  const QString untertitel = datei_ ? dateityp(q(datei_->mime_type), q(datei_->name)).bezeichnung +
                                          QStringLiteral(" – ") + byteText(datei_->size)
                                    : QStringLiteral("Ordner");
  auto* u = textLabel(untertitel, TextStil::body, sekundaerFarbe());
  u->setObjectName(QStringLiteral("untertitel"));
  v->addWidget(u);
  return w;
}

// Save and lock buttons are made for files only. For a folder their pointers stay unset, which is
// why sichernZeigen() and sperrKnopfAktualisieren() test them first.
QWidget* FileDetailView::aktionsReihe() {
  auto* reihe = new AktionsReihe;
  reihe->setObjectName(QStringLiteral("AktionsReihe"));
  if (datei_) {
    sichernKnopf_ = new Aktionsknopf(QStringLiteral("Sichern"), QStringLiteral("arrow.down.circle"), false);
    sichernKnopf_->setObjectName(QStringLiteral("sichern"));
    connect(sichernKnopf_, &QToolButton::clicked, this, &FileDetailView::sichern);
    reihe->hinzufuegen(sichernKnopf_);
  }
  teilenKnopf_ = new AktionsknopfInhalt(QStringLiteral("Teilen"), QStringLiteral("square.and.arrow.up"));
  teilenKnopf_->setObjectName(QStringLiteral("teilen"));
  auto* menue = new QMenu(teilenKnopf_);
  menue->setObjectName(QStringLiteral("teilenMenue"));
  // Built when it opens: the items follow the links loaded by then.
  connect(menue, &QMenu::aboutToShow, this, [this, menue] {
    // Removes the entries of the last opening; the menu owns them, so clear() deletes them too and
    // they do not pile up.
    menue->clear();
    if (auto link = ersterGueltigerLink(model_->links().werte())) {
      auto* a = menue->addAction(Symbol::icon(QStringLiteral("link"), primaerFarbe()), QStringLiteral("Link kopieren"));
      a->setObjectName(QStringLiteral("linkKopieren"));
      // The link is captured as a copy, because the model's list may change between opening the
      // menu and the click.
      connect(a, &QAction::triggered, this, [this, l = *link] { linkKopieren(l); });
    }
    auto* personen = menue->addAction(Symbol::icon(QStringLiteral("person.badge.plus"), primaerFarbe()),
                                      QStringLiteral("Mit Personen teilen …"));
    connect(personen, &QAction::triggered, this, [this] { seiteOeffnen(Unterseite::teilen); });
    // Both entries open the same page. Just the wording differs: it offers to create a link while
    // none is loaded and to manage links otherwise.
    auto* links = menue->addAction(Symbol::icon(QStringLiteral("link.badge.plus"), primaerFarbe()),
                                   model_->links().empty() ? QStringLiteral("Öffentlichen Link erstellen …")
                                                           : QStringLiteral("Links verwalten …"));
    connect(links, &QAction::triggered, this, [this] { seiteOeffnen(Unterseite::teilen); });
  });
  teilenKnopf_->setMenu(menue);
  reihe->hinzufuegen(teilenKnopf_);

  favoritKnopf_ = new Aktionsknopf(QStringLiteral("Favorit"),
                                   favorit_ ? QStringLiteral("star.fill") : QStringLiteral("star"), favorit_);
  favoritKnopf_->setObjectName(QStringLiteral("favorit"));
  connect(favoritKnopf_, &QToolButton::clicked, this, &FileDetailView::favoritUmschalten);
  reihe->hinzufuegen(favoritKnopf_);

  if (datei_) {
    sperrKnopf_ = new Aktionsknopf(QStringLiteral("Sperren"), QStringLiteral("lock"), false);
    sperrKnopf_->setObjectName(QStringLiteral("sperren"));
    connect(sperrKnopf_, &QToolButton::clicked, this, [this] {
      // The lock state is worked out at the click, not when the button is made, so the toggle
      // starts from the lock the model holds at that moment.
      starte(sperreUmschalten, session_, model_, giltAlsGesperrt(*datei_, model_->lock()));
    });
    reihe->hinzufuegen(sperrKnopf_);
    // The button was created with its unlocked face; this corrects it at once for a file that
    // already counts as locked.
    sperrKnopfAktualisieren();
  }
  return reihe;
}

// Called once while the row is built and again whenever the model reports a new lock.
void FileDetailView::sperrKnopfAktualisieren() {
  if (!sperrKnopf_ || !datei_) return;
  const bool gesperrt = giltAlsGesperrt(*datei_, model_->lock());
  // Recreating the title keeps one button: only its face changes.
  auto* neu = sperrKnopf_;
  neu->setText(gesperrt ? QStringLiteral("Entsperren") : QStringLiteral("Sperren"));
  // Accessible name and the "titel" property are copied from the button's text, so the text has to
  // be set first.
  neu->setAccessibleName(neu->text());
  neu->setSymbol(gesperrt ? QStringLiteral("lock.open") : QStringLiteral("lock"));
  neu->setAktiv(gesperrt);
  // Locking is always offered, unlocking only when the model holds a lock with a token. A file
  // that counts as locked while no token is known shows "Entsperren" greyed out.
  neu->setEnabled(!gesperrt || (model_->lock() && model_->lock()->lock_token));
  neu->setProperty("titel", neu->text());
  neu->update();
}

// Throws away the sections and builds them anew from the model. State that must survive, such as
// the opened technical details, therefore lives in members of the sheet and not in the widgets.
void FileDetailView::wurzelFuellen() {
  if (!wurzelInhalt_) return;
  // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
  // The widget is deleted later because a refill may be set off from one of its own signals, and
  // hidden now so that old and new sections are not visible together until then.
  while (auto* item = wurzelInhalt_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  wurzelInhalt_->addWidget(abschnittsTitel(QStringLiteral("Informationen")));
  OrtKontext ort;
  if (session_) {
    ort.rootName = session_->rootName();
    ort.currentFolderId = session_->currentFolderId();
    // back() on an empty list is undefined, hence the test; without a breadcrumb the field keeps
    // its default.
    if (!session_->breadcrumb().empty()) ort.letzterPfadName = q(session_->breadcrumb().werte().back().name);
  }
  auto* info = new QWidget;
  info->setObjectName(QStringLiteral("informationen"));
  auto* iv = new QVBoxLayout(info);
  iv->setContentsMargins(0, 0, 0, 0);
  iv->setSpacing(0);
  if (datei_) {
    // Works on a copy, so the rows name the restored version while datei_ keeps the item as it was
    // when the sheet opened.
    varnelcore::FileItem anzeige = *datei_;
    if (aktuelle_) anzeige.current_version = *aktuelle_;
    for (const auto& [l, w] : dateiInfoZeilen(anzeige, model_->versions().werte(), model_->lock(), ort))
      iv->addWidget(infoZeile(l, w));
  } else {
    for (const auto& [l, w] : ordnerInfoZeilen(*ordner_, ort)) iv->addWidget(infoZeile(l, w));
  }
  wurzelInhalt_->addWidget(info);

  if (datei_) {
    auto* tags = new QWidget;
    tags->setObjectName(QStringLiteral("tags"));
    auto* tv = new QVBoxLayout(tags);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(abschnittsTitel(QStringLiteral("Tags")));
    if (!model_->fileTags().empty()) {
      auto* kapseln = new QWidget;
      kapseln->setObjectName(QStringLiteral("kapseln"));
      auto* fluss = new Flusslayout(6, kapseln);
      fluss->setContentsMargins(0, 4, 0, 4);
      for (const auto& t : model_->fileTags()) fluss->addWidget(new TagKapsel(t));
      tv->addWidget(kapseln);
    }
    auto* link = new QToolButton;
    link->setObjectName(QStringLiteral("tagsLink"));
    link->setAutoRaise(true);
    link->setText(model_->fileTags().empty() ? QStringLiteral("Tags hinzufügen …") : QStringLiteral("Tags bearbeiten …"));
    QPalette pal = link->palette();
    pal.setColor(QPalette::ButtonText, Gestaltung::instanz().akzent());
    link->setPalette(pal);
    connect(link, &QToolButton::clicked, this, [this] { seiteOeffnen(Unterseite::tags); });
    tv->addWidget(link, 0, Qt::AlignLeft);
    wurzelInhalt_->addWidget(tags);
  }

  auto* mehr = new QWidget;
  mehr->setObjectName(QStringLiteral("mehr"));
  auto* mv = new QVBoxLayout(mehr);
  mv->setContentsMargins(0, 0, 0, 0);
  mv->setSpacing(0);
  mv->addWidget(abschnittsTitel(QStringLiteral("Mehr")));
  // Adds one row to the "Mehr" section. The layout pointer and the page value are captured by
  // copy; the click handler outlives this function and needs only the page.
  auto seitenLink = [this, mv](Unterseite seite, const QString& titel, const QString& symbol, qint64 anzahl,
                               const QString& name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(Symbol::icon(symbol, Gestaltung::instanz().akzent()));
    // A count shows from 1 upwards: 3 versions give "Fassungen   3", while 0 gives the bare title.
    // The property below carries the number in both cases.
    b->setText(anzahl >= 1 ? titel + QStringLiteral("   ") + QString::number(anzahl) : titel);
    b->setProperty("anzahl", anzahl);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(36);
    connect(b, &QToolButton::clicked, this, [this, seite] { seiteOeffnen(seite); });
    mv->addWidget(b);
  };
  if (datei_) {
    seitenLink(Unterseite::fassungen, QStringLiteral("Fassungen"), QStringLiteral("clock.arrow.circlepath"),
               static_cast<qint64>(model_->versions().size()), QStringLiteral("fassungenLink"));
    seitenLink(Unterseite::kommentare, QStringLiteral("Kommentare"), QStringLiteral("text.bubble"),
               static_cast<qint64>(model_->comments().size()), QStringLiteral("kommentareLink"));
  }
  // Shares and links have one page, so their counts are added: 2 shares and 1 link show 3.
  seitenLink(Unterseite::teilen, QStringLiteral("Teilen & Links"), QStringLiteral("person.2"),
             static_cast<qint64>(model_->shares().size() + model_->links().size()), QStringLiteral("teilenLink"));
  // The activity list is not loaded with the sheet, so 0 is passed and no number appears.
  seitenLink(Unterseite::aktivitaet, QStringLiteral("Aktivität"), QStringLiteral("list.bullet.rectangle"), 0,
             QStringLiteral("aktivitaetLink"));
  wurzelInhalt_->addWidget(mehr);

  if (datei_) {
    auto* technisch = new QWidget;
    technisch->setObjectName(QStringLiteral("technisch"));
    auto* tv = new QVBoxLayout(technisch);
    tv->setContentsMargins(0, 8, 0, 0);
    auto* schalter = new QToolButton;
    schalter->setObjectName(QStringLiteral("technischSchalter"));
    schalter->setAutoRaise(true);
    alsAufklapper(schalter);
    // Set before the toggled signal is connected, so restoring the state after a refill does not
    // run the handler. Arrow and visibility are therefore set by hand as well.
    schalter->setChecked(technischOffen_);
    schalter->setText(QStringLiteral("Technische Details"));
    schalter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    schalter->setArrowType(technischOffen_ ? Qt::DownArrow : Qt::RightArrow);
    tv->addWidget(schalter, 0, Qt::AlignLeft);
    auto* inhalt = new QWidget;
    inhalt->setObjectName(QStringLiteral("technischInhalt"));
    auto* iv2 = new QVBoxLayout(inhalt);
    iv2->setContentsMargins(0, 0, 0, 0);
    iv2->addWidget(infoZeile(QStringLiteral("Typ"), q(datei_->mime_type)));
    // After a restore whose list was not read, the current number is not known, and showing the
    // old one would mislead. Otherwise the tracked version goes before the one the item came with.
    iv2->addWidget(infoZeile(QStringLiteral("Fassung"), markeOffen_ ? QStringLiteral("unbekannt")
                                                                    : QString::number(aktuelle_.value_or(datei_->current_version))));
    if (datei_->checksum_sha256) {
      auto* block = new QWidget;
      block->setObjectName(QStringLiteral("sha256"));
      auto* bv = new QVBoxLayout(block);
      bv->setContentsMargins(0, 4, 0, 4);
      bv->setSpacing(4);
      bv->addWidget(textLabel(QStringLiteral("SHA-256"), TextStil::body, sekundaerFarbe()));
      const QString summe = q(*datei_->checksum_sha256);
      auto* s = textLabel(umbruchText(summe), TextStil::footnote, primaerFarbe());
      s->setFont(QFont(QStringLiteral("monospace"), schrift(TextStil::footnote).pointSize()));
      s->setTextInteractionFlags(Qt::TextSelectableByMouse);
      // Screen readers and the clipboard get the checksum as it came, not the text prepared for
      // wrapping.
      s->setAccessibleName(summe);
      bv->addWidget(s);
      block->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(block, &QWidget::customContextMenuRequested, block, [block, summe](const QPoint& wo) {
        auto* m = new QMenu(block);
        // A new menu is made for each request, so it has to go when it closes; otherwise they
        // would gather under the block until the next refill.
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->addAction(Symbol::icon(QStringLiteral("doc.on.doc"), primaerFarbe()), QStringLiteral("Kopieren"), block,
                     [summe] { QApplication::clipboard()->setText(summe); });
        m->popup(block->mapToGlobal(wo));
      });
      iv2->addWidget(block);
    }
    inhalt->setVisible(technischOffen_);
    tv->addWidget(inhalt);
    // The raw pointers hold because button and content sit in the same section and are deleted
    // together, and the button's end also ends the connection.
    connect(schalter, &QToolButton::toggled, this, [this, schalter, inhalt](bool an) {
      technischOffen_ = an;
      schalter->setArrowType(an ? Qt::DownArrow : Qt::RightArrow);
      inhalt->setVisible(an);
    });
    wurzelInhalt_->addWidget(technisch);
  }
}

// Lists the open pages from bottom to top. The root and sheets shown through blattZeigen() carry
// no page value and are skipped.
std::vector<Unterseite> FileDetailView::unterseiten() const {
  std::vector<Unterseite> r;
  for (const auto& [w, s] : blaetter_)
    if (s) r.push_back(*s);
  return r;
}

QWidget* FileDetailView::oberstesBlatt() const { return blaetter_.empty() ? nullptr : blaetter_.back().first; }

// Makes a new page object at each call; what the pages have in common lives in model_. The caller
// must place the result, since it has no parent yet.
QWidget* FileDetailView::seitenBlatt(Unterseite seite) {
  switch (seite) {
    case Unterseite::fassungen: return new FassungenSeite(model_, this);
    case Unterseite::kommentare: return new KommentareSeite(model_);
    case Unterseite::teilen: return new TeilenSeite(model_, ordner_.has_value(), this);
    case Unterseite::tags: return new TagsSeite(model_);
    case Unterseite::aktivitaet: return new AktivitaetSeite(model_);
  }
  return nullptr;
}

void FileDetailView::seiteOeffnen(Unterseite seite) {
  if (!model_) return;
  // Indexed by the numeric value of the page, so the order of the titles must match the order of
  // the enumerators. A new page needs an entry here and a case in seitenBlatt().
  static const QString titel[] = {QStringLiteral("Fassungen"), QStringLiteral("Kommentare"),
                                  QStringLiteral("Teilen & Links"), QStringLiteral("Tags"), QStringLiteral("Aktivität")};
  // "Sichern" and "Wiederherstellen" of a version run from its page: their
  // work and their failure show there, not only on the root.
  const bool arbeit = seite == Unterseite::fassungen;
  auto* blatt = mitLeiste(seitenBlatt(seite), titel[static_cast<int>(seite)], false, arbeit);
  stapel_->addWidget(blatt);
  stapel_->setCurrentWidget(blatt);
  // Stack and list are changed together; zurueck() relies on the last entry being the page on top.
  blaetter_.push_back({blatt, seite});
}

// Puts foreign content on the stack as a page with a back button. Unlike seiteOeffnen() it needs
// no model and records no page value.
void FileDetailView::blattZeigen(QWidget* inhalt, const QString& titel) {
  auto* blatt = mitLeiste(inhalt, titel, false, false);
  stapel_->addWidget(blatt);
  stapel_->setCurrentWidget(blatt);
  blaetter_.push_back({blatt, std::nullopt});
}

void FileDetailView::zurueck() {
  // The bottom entry is never removed, so there is always a page left to show.
  if (blaetter_.size() <= 1) return;
  auto* weg = blaetter_.back().first;
  blaetter_.pop_back();
  // The page below is made current before the top one is taken out, so the stack does not choose a
  // successor itself. removeWidget() does not delete, and the deletion is deferred because this
  // call usually comes from the back button inside that very page.
  stapel_->setCurrentWidget(blaetter_.back().first);
  stapel_->removeWidget(weg);
  weg->deleteLater();
}

void FileDetailView::keyPressEvent(QKeyEvent* e) {
  // Escape closes the sheet on the root; on a page it goes back.
  if (e->key() == Qt::Key_Escape && blaetter_.size() > 1) {
    zurueck();
    return;
  }
  // On the root Escape reaches QDialog, which rejects and so closes the dialog.
  QDialog::keyPressEvent(e);
}

void FileDetailView::ablegen(const QString& lokaleDatei) {
  emit ablegenAngeboten(lokaleDatei);
  // The dialog is opened without blocking, so it deletes itself on closing. If the user cancels,
  // fileSelected is not emitted and no copy is made.
  auto* dialog = new QFileDialog(this, QStringLiteral("Sichern"));
  dialog->setObjectName(QStringLiteral("ablegen"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->selectFile(QFileInfo(lokaleDatei).fileName());
  connect(dialog, &QFileDialog::fileSelected, this, [this, lokaleDatei](const QString& ziel) {
    // The path is captured by value, as ablegen() has returned long before a place is chosen.
    kopieAblegen(model_, lokaleDatei, ziel);
  });
  dialog->open();
}

// Called after a restore, with whether the version list was read since. With false the version
// stays open, the root shows "unbekannt", and the next save reads the list first.
void FileDetailView::fassungWiederhergestellt(bool listeGelesen) {
  // Only a list read after the restore tells which version is current now.
  markeOffen_ = !listeGelesen;
  // The highest number counts as current: a restore that leaves versions 4, 5 and 6 gives 6. An
  // empty list gives no value, and the display falls back to the item's own version.
  aktuelle_ = listeGelesen ? hoechsteFassung(model_->versions()) : std::nullopt;
  wurzelFuellen();
  // The stack holds the wrappers with the title bar, so the versions page has to be looked up
  // inside them. It does not follow from the root's refill and is rebuilt here.
  for (const auto& [w, s] : blaetter_)
    if (auto* seite = w->findChild<FassungenSeite*>()) seite->aufbauen();
}

void FileDetailView::linkKopieren(const varnelcore::PublicLink& link) {
  QApplication::clipboard()->setText(q(link.url));
  // The link is copied in any case; the notice appears only while the session still holds the
  // client this model works with, so it does not turn up in a different session.
  if (session_ && model_ && session_->haeltClient(model_->client()))
    session_->showNotice(Hinweis(QStringLiteral("Link kopiert.")));
}

// Shows the new star before the server has answered. favoritZeigen() has already changed favorit_,
// so the value passed on is the wanted one: from false the star turns on and true is sent along.
void FileDetailView::favoritUmschalten() {
  favoritZeigen(!favorit_);
  const QString art = datei_ ? QStringLiteral("file") : QStringLiteral("folder");
  const qint64 id = datei_ ? datei_->id : ordner_->id;
  favoritWechseln(session_, this, art, id, favorit_);
}

// Used for the early display and for the server's answer alike; it sets the state rather than
// flipping it, so showing the same value twice does no harm.
void FileDetailView::favoritZeigen(bool favorit) {
  favorit_ = favorit;
  if (!favoritKnopf_) return;
  favoritKnopf_->setSymbol(favorit_ ? QStringLiteral("star.fill") : QStringLiteral("star"));
  favoritKnopf_->setAktiv(favorit_);
}

// One button starts and cancels. While a run exists, a click only raises its flag; the run itself
// notices this, clears sichernAbbruch_ and resets the button.
void FileDetailView::sichern() {
  if (!datei_ || !model_) return;
  if (sichernAbbruch_) {
    sichernAbbruch_->store(true);
    return;
  }
  // Each run gets a flag of its own. Sheet, coroutine and download share it, so it stays valid
  // even if the sheet is closed.
  sichernAbbruch_ = std::make_shared<std::atomic<bool>>(false);
  sichernZeigen(0.0);
  sichernLauf(sichernAbbruch_);
}

// No value means idle, any value means running. 0.0 is therefore a started download with an empty
// bar, not an idle one.
void FileDetailView::sichernZeigen(std::optional<double> anteil) {
  if (!sichernKnopf_) return;
  sichernKnopf_->setText(anteil ? QStringLiteral("Abbrechen") : QStringLiteral("Sichern"));
  sichernKnopf_->setAccessibleName(sichernKnopf_->text());
  sichernKnopf_->setSymbol(anteil ? QStringLiteral("xmark.circle") : QStringLiteral("arrow.down.circle"));
  sichernKnopf_->setProperty("titel", sichernKnopf_->text());
  sichernKnopf_->update();
  sichernFortschritt_->setVisible(anteil.has_value());
  // The fraction is scaled to the bar's range and cut off, not rounded: 0.5 gives 500 and 0.9999
  // gives 999, so the bar is full only at 1.0.
  if (anteil) sichernFortschritt_->setValue(static_cast<int>(*anteil * 1000));
}

// Carries one save from click to file dialog. The sheet may be destroyed during a wait, so self
// must be tested after each co_await before a member is used.
QCoro::Task<> FileDetailView::sichernLauf(std::shared_ptr<std::atomic<bool>> abbruch) {
  QPointer<FileDetailView> self(this);
  QPointer<SessionModel> s = session_;
  auto m = model_;
  auto ende = [self, abbruch] {
    // The flag doubles as the identity of the run: only the run whose flag the sheet still holds
    // may reset the button, so a late end cannot disturb a newer run.
    if (self && self->sichernAbbruch_ == abbruch) {
      self->sichernAbbruch_.reset();
      self->sichernZeigen(std::nullopt);
    }
  };
  if (markeOffen_) {
    // After a restore whose list was not read: read it now to know the version.
    auto laden = m->loadVersions();
    co_await laden;
    if (!self) co_return;
    // markeOffen_ is read again because another call may have settled it during the wait. On
    // success fassungWiederhergestellt() clears it; if it is still set afterwards, the list could
    // not be read and the save stops without a download.
    if (markeOffen_ && !m->error()) fassungWiederhergestellt(true);
    if (markeOffen_ || abbruch->load()) {
      ende();
      co_return;
    }
  }
  // The version the sheet shows as current (it moves with a restore here),
  // with its size: the download fetches exactly that many bytes.
  varnelcore::FileItem datei = *datei_;
  // Example: the sheet opened with version 4 and a restore made 6 current. The copy gets number 6
  // and the size of entry 6 from the list; keeping the size of 4 would ask for the wrong number of
  // bytes.
  if (aktuelle_ && *aktuelle_ != datei.current_version) {
    datei.current_version = *aktuelle_;
    for (const auto& v : m->versions())
      if (v.version_nr == *aktuelle_) datei.size = v.size;
  }
  // The session may have gone while the version list was being read; the button still has to
  // return to its idle face.
  if (!s) {
    ende();
    co_return;
  }
  auto laden = s->download(std::move(datei),
                           [self, abbruch](double a) {
                             // Progress that arrives after the sheet is gone or after this run was
                             // replaced is ignored.
                             if (self && self->sichernAbbruch_ == abbruch) self->sichernZeigen(a);
                           },
                           abbruch);
  const auto r = co_await laden;
  // Runs before the tests below, so the button is reset after a cancelled or failed download too.
  ende();
  if (!self || abbruch->load()) co_return;
  // The place is asked for only once the download is complete and names a local file; a cancelled
  // run has already left above.
  if (r.ausgang == SessionModel::DownloadAusgang::fertig && r.url) self->ablegen(r.url->toLocalFile());
}

// Opens the sheet window-modal and returns at once. The sheet deletes itself on closing, so the
// returned pointer must not be deleted by the caller and is valid only until then.
FileDetailView* detailZeigen(SessionModel* session, const varnelcore::FileItem& datei, QWidget* fenster,
                             std::optional<Unterseite> start) {
  auto* d = new FileDetailView(session, datei, start, fenster);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
  return d;
}

// The folder form follows the same ownership rule: the sheet belongs to itself once opened.
FileDetailView* detailZeigen(SessionModel* session, const varnelcore::Folder& ordner, QWidget* fenster,
                             std::optional<Unterseite> start) {
  auto* d = new FileDetailView(session, ordner, start, fenster);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
  return d;
}

}  // namespace vqkit
