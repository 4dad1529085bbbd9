/*
 * Builds the pages that list favourites, recent files, items shared in either direction, devices
 * and the trash. Showing a page calls laden(), which starts a session load without waiting; the
 * session's change signals then lead to uebernehmen() or neuZeigen(), which read the session's
 * lists afresh. The plain lists keep no copy of their rows, so a row number only has meaning
 * against the session's current list. Free functions turn entries into texts, symbols and menu
 * actions, and revoking a share, signing out a device and emptying the trash pass through fragen()
 * before the session is called.
 */
#include "VarnelQuillbankKit/shell/abschnitte.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/thumbnail.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/stil.h"
#include "VarnelQuillbankKit/browser/kontextmenues.h"
#include "VarnelQuillbankKit/design/handlungen_finden.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"

namespace vqkit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Starts a session operation without waiting for it.
template <class Fn>
void starte(Fn fn) {
  // The callable is a parameter of the coroutine, not a capture: parameters are moved into the
  // coroutine frame and live until the operation ends, while captures would die with this
  // temporary lambda at the first suspension. The returned task is dropped on purpose; a QCoro
  // task keeps running without its handle.
  [](Fn f) -> QCoro::Task<> {
    auto lauf = f();
    co_await lauf;
  }(std::move(fn));
}

// One line, elided at the right; a long server text stays on its line.
void einzeilig(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& farbe) {
  p.setFont(f);
  p.setPen(farbe);
  // Elision has to be measured with the font that is painted, otherwise the ellipsis falls at the
  // wrong width.
  const QFontMetricsF m(f);
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, m.elidedText(text, Qt::ElideRight, r.width()));
}

}  // namespace

// Turns action descriptions into a menu, with red icons for destructive entries. The menu is the
// context of each connection, so the callbacks are dropped together with it. It is only built
// here; the caller opens it and decides when it is deleted.
QMenu* menueAus(const QList<MenueAktion>& aktionen, QWidget* eltern) {
  auto* m = new Kontextmenue(eltern);
  for (const auto& a : aktionen) {
    const QColor farbe = a.destruktiv ? standardFarbe(Standardfarbe::rot) : primaerFarbe();
    auto* act = m->addAction(Symbol::icon(a.symbol, farbe), a.titel);
    act->setProperty("destruktiv", a.destruktiv);
    QObject::connect(act, &QAction::triggered, m, a.ausfuehren);
  }
  return m;
}

// The prefix keeps ids of different kinds apart: file 7 gives "f7" and folder 7 gives "o7". The
// share id comes first, so two shares of the same file still get different ids. An entry without
// share, file and folder yields "?", which is not unique.
QString sharedEntryId(const varnelcore::SharedEntry& e) {
  if (e.share) return QStringLiteral("s") + QString::number(e.share->id);
  if (e.file) return QStringLiteral("f") + QString::number(e.file->id);
  if (e.folder) return QStringLiteral("o") + QString::number(e.folder->id);
  return QStringLiteral("?");
}

// Two passes put the folders before the files while each group keeps the order it came in: file A,
// folder B, file C becomes B, A, C. An entry holding neither is left out.
QList<SammelEintrag> favoritenEintraege(const Liste<varnelcore::FavoriteEntry>& favoriten) {
  QList<SammelEintrag> eintraege;
  for (const auto& f : favoriten)
    if (f.folder) eintraege.append(SammelEintrag(*f.folder, std::nullopt));
  for (const auto& f : favoriten)
    if (f.file) eintraege.append(SammelEintrag(*f.file, std::nullopt));
  return eintraege;
}

// Unlike the favourites, shared entries keep their mixed order. The extra text "von …" appears
// only when the share names its sender; an entry with neither file nor folder is left out.
QList<SammelEintrag> geteiltEintraege(const Liste<varnelcore::SharedEntry>& geteilt) {
  QList<SammelEintrag> eintraege;
  for (const auto& e : geteilt) {
    std::optional<QString> zusatz;
    if (e.share && e.share->shared_by_name) zusatz = QStringLiteral("von ") + q(*e.share->shared_by_name);
    if (e.file)
      eintraege.append(SammelEintrag(*e.file, zusatz));
    else if (e.folder)
      eintraege.append(SammelEintrag(*e.folder, zusatz));
  }
  return eintraege;
}

// A count that reaches the limit may mean a cut-off list, so the text then names the limit; below
// it the plain wording is enough.
QString zuletztFuss(std::size_t anzahl) {
  if (anzahl < std::size_t(kZuletztGrenze)) return QStringLiteral("Zuletzt geändert");
  return QStringLiteral("Die ") + QString::number(kZuletztGrenze) + QStringLiteral(" zuletzt geänderten Dateien");
}

// The switch has no default, so a compiler can warn when a permission is added. The return after
// it catches values outside the enumeration and answers with the weakest right.
QString berechtigungsWort(varnelcore::SharePermission p) {
  switch (p) {
    case varnelcore::SharePermission::View: return QStringLiteral("Ansehen");
    case varnelcore::SharePermission::Download: return QStringLiteral("Herunterladen");
    case varnelcore::SharePermission::Edit: return QStringLiteral("Bearbeiten");
  }
  return QStringLiteral("Ansehen");
}

QString freigabeName(const varnelcore::SharedEntry& e) {
  if (e.file) return q(e.file->name);
  if (e.folder) return q(e.folder->name);
  return QStringLiteral("?");
}

// Without a share there is no second line at all, while a share without a recipient name still
// gets one: with the View permission it reads "an ? · Ansehen".
std::optional<QString> freigabeZeile(const varnelcore::SharedEntry& e) {
  if (!e.share) return std::nullopt;
  const QString an = e.share->shared_with_name ? q(*e.share->shared_with_name) : QStringLiteral("?");
  return QStringLiteral("an ") + an + QStringLiteral(" · ") + berechtigungsWort(e.share->permission);
}

// Only names from the server go through isoliert() and zitat(); the fixed fallbacks are complete
// as they stand. With both names absent the sentence is "Der Empfänger kommt danach nicht mehr an
// „das Element“."
QString widerrufenNachricht(const varnelcore::Share& s) {
  const QString wer = s.shared_with_name ? isoliert(q(*s.shared_with_name)) : QStringLiteral("Der Empfänger");
  const QString was = s.item_name ? zitat(q(*s.item_name)) : QStringLiteral("„das Element“");
  return wer + QStringLiteral(" kommt danach nicht mehr an ") + was + QStringLiteral(".");
}

// Compared in lower case, so "macOS" and "macos" give the same symbol. Platforms not listed here
// get the question mark; a new one has to be added in plattformName() as well.
QString geraeteSymbol(const QString& plattform) {
  const QString p = plattform.toLower();
  if (p == u"ios" || p == u"android") return QStringLiteral("iphone");
  if (p == u"macos" || p == u"mac") return QStringLiteral("laptopcomputer");
  if (p == u"windows" || p == u"linux") return QStringLiteral("desktopcomputer");
  if (p == u"web") return QStringLiteral("globe");
  return QStringLiteral("questionmark.circle");
}

// An unknown platform is returned in its original spelling, not the lower-case form used for
// comparing, so the user sees what the device reported.
QString plattformName(const QString& plattform) {
  const QString p = plattform.toLower();
  if (p == u"ios") return QStringLiteral("iPhone/iPad");
  if (p == u"macos" || p == u"mac") return QStringLiteral("Mac");
  if (p == u"android") return QStringLiteral("Android");
  if (p == u"windows") return QStringLiteral("Windows");
  if (p == u"linux") return QStringLiteral("Linux");
  if (p == u"web") return QStringLiteral("Browser");
  return plattform;
}

// The current time is passed in, so the text depends on the arguments alone. A token for "macos"
// that was never used gives "Mac · noch nicht benutzt".
QString geraeteZeile(const varnelcore::AuthToken& t, const QDateTime& jetzt) {
  const QString zuletzt = t.last_used_at
                              ? QStringLiteral("zuletzt aktiv ") + shortRelativeTimeText(q(*t.last_used_at), jetzt)
                              : QStringLiteral("noch nicht benutzt");
  return plattformName(q(t.platform)) + QStringLiteral(" · ") + zuletzt;
}

QList<MenueAktion> vonMirGeteiltMenue(const varnelcore::SharedEntry& e,
                                      std::function<void(varnelcore::Share)> widerrufen) {
  if (!e.share) return {};
  // The action holds its own copy of the share. The entry belongs to the session's list, which a
  // reload can replace while the menu or the question is still open.
  const varnelcore::Share s = *e.share;
  return {{QStringLiteral("Freigabe widerrufen"), QStringLiteral("person.badge.minus"), false,
           [s, widerrufen] { widerrufen(s); }}};
}

QList<MenueAktion> geraeteMenue(const varnelcore::AuthToken& t, std::function<void(varnelcore::AuthToken)> abmelden) {
  // The device in use cannot be signed out from here. The empty list also means that no menu opens
  // on its row.
  if (t.is_current) return {};
  return {{QStringLiteral("Abmelden"), QStringLiteral("xmark.circle"), true, [t, abmelden] { abmelden(t); }}};
}

// Files and folders can carry the same id, so the kind travels with it as "folder" or "file" up to
// restoreFromTrash().
QList<MenueAktion> papierkorbMenue(bool ordner, qint64 id, std::function<void(QString, qint64)> wiederherstellen) {
  const QString art = ordner ? QStringLiteral("folder") : QStringLiteral("file");
  return {{QStringLiteral("Wiederherstellen"), QStringLiteral("arrow.uturn.backward"), false,
           [art, id, wiederherstellen] { wiederherstellen(art, id); }}};
}

// ---- empty state ----

LeerZustand::LeerZustand(const QString& titel, const QString& symbol, const QString& beschreibung, QWidget* eltern)
    : QWidget(eltern), titel_(titel), symbol_(symbol), beschreibung_(beschreibung) {
  setObjectName(QStringLiteral("leer-zustand"));
  // The empty state is stretched over the whole section and raised above the list; without this
  // attribute it would swallow clicks meant for the list underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Measures everything first, then paints from the top edge that centres the block. The heights
// added up in hoehe must match the steps by which y advances, or the block slips off centre.
void LeerZustand::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double k = skaliert(40);
  const QRectF r = rect();
  // Leaves 20 on either side but stops growing at the scaled 360: at a scale of one, a width of
  // 300 gives 260 and a width of 600 gives 360.
  const double breite = std::min(r.width() - 40, skaliert(360));
  const QFont tf = schrift(TextStil::title2, QFont::Bold);
  const QFont bf = schrift(TextStil::callout);
  // Only the width is meant to limit the text. The height is far larger than needed, so the
  // wrapped description reports its full height.
  const QRectF textRahmen(0, 0, breite, 10000);
  const QRectF b = QFontMetricsF(bf).boundingRect(textRahmen, Qt::AlignHCenter | Qt::TextWordWrap, beschreibung_);
  const double hoehe = k + 12 + QFontMetricsF(tf).height() + (beschreibung_.isEmpty() ? 0 : 8 + b.height());
  double y = r.center().y() - hoehe / 2;
  Symbol::zeichnen(p, QRectF(r.center().x() - k / 2, y, k, k), symbol_, sekundaerFarbe());
  y += k + 12;
  p.setFont(tf);
  p.setPen(primaerFarbe());
  p.drawText(QRectF(r.center().x() - breite / 2, y, breite, QFontMetricsF(tf).height()), Qt::AlignHCenter, titel_);
  y += QFontMetricsF(tf).height() + 8;
  if (!beschreibung_.isEmpty()) {
    p.setFont(bf);
    p.setPen(sekundaerFarbe());
    p.drawText(QRectF(r.center().x() - breite / 2, y, breite, b.height() + 2), Qt::AlignHCenter | Qt::TextWordWrap,
               beschreibung_);
  }
}

// ---- grouped sections ----

SammelAbschnitt::SammelAbschnitt(Art art, SessionModel* session, std::function<void(qint64)> oeffneOrdner,
                                 QWidget* eltern)
    : QWidget(eltern), art_(art), session_(session) {
  setObjectName(rohwert(art == Art::favoriten ? AppSection::favoriten
                        : art == Art::zuletzt ? AppSection::zuletzt
                                              : AppSection::geteilt));
  std::optional<QString> fuss;
  if (art == Art::zuletzt) fuss = zuletztFuss(session->recent().size());
  // Kept before the next statement moves oeffneOrdner away; the context menu below needs its own
  // copy.
  oeffneOrdnerFn_ = oeffneOrdner;
  sammlung_ = new DateiSammlung({}, std::move(oeffneOrdner), fuss, nullptr, [this] { laden(); }, this);
  // The loader holds a plain pointer to the fetcher, and the collection one to the loader. Both
  // must therefore outlive their users, which the destructor sees to.
  abruf_ = std::make_unique<SessionThumbnailAbruf>(session);
  lader_ = std::make_unique<ThumbnailLader>(abruf_.get());
  sammlung_->setBildQuelle(lader_.get());
  // A file's menu offers "Im umschließenden Ordner anzeigen" (through
  // oeffneOrdner), a folder's the folder actions.
  sammlung_->setKontextmenue([this, oeffne = oeffneOrdnerFn_](const SammelEintrag& e) -> QMenu* {
    // Looked up each time a menu is wanted, not once in the constructor. Without a handler no menu
    // opens.
    DateiHandlungen* h = handlungenUeber(sammlung_);
    if (!h) return nullptr;
    // An entry is either a folder or a file, so datei() may be dereferenced once ordner() has
    // returned null.
    if (const auto* o = e.ordner()) return ordnerKontextmenue(h, *o, sammlung_);
    return dateiKontextmenue(h, *e.datei(), oeffne, sammlung_);
  });
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(sammlung_);
  // Each kind brings its own empty text and its own change signal. leer_ has to be set in every
  // case, because uebernehmen() and resizeEvent() use it unchecked.
  switch (art) {
    case Art::favoriten:
      leer_ = new LeerZustand(QStringLiteral("Keine Favoriten"), QStringLiteral("star"),
                              QStringLiteral("Markiere Dateien und Ordner mit dem Stern — sie erscheinen dann hier."), this);
      connect(session, &SessionModel::favoritesChanged, this, &SammelAbschnitt::uebernehmen);
      break;
    case Art::zuletzt:
      leer_ = new LeerZustand(QStringLiteral("Keine zuletzt geänderten Dateien"), QStringLiteral("clock"),
                              QStringLiteral("Was du oder andere ändern, erscheint hier — die neuesten zuerst."), this);
      connect(session, &SessionModel::recentChanged, this, &SammelAbschnitt::uebernehmen);
      break;
    case Art::geteilt:
      leer_ = new LeerZustand(QStringLiteral("Nichts mit dir geteilt"), QStringLiteral("person.2"),
                              QStringLiteral("Teilt jemand eine Datei oder einen Ordner mit dir, erscheint sie hier."),
                              this);
      connect(session, &SessionModel::sharedChanged, this, &SammelAbschnitt::uebernehmen);
      break;
  }
  // The busy state also decides whether the empty text may show, so a change of it needs a refresh
  // even when the list stayed the same.
  connect(session, &SessionModel::isBusyChanged, this, &SammelAbschnitt::uebernehmen);
  // Every operation (from this section's menus too) and every live change
  // ends with a listing of the folder: the section then loads its list again.
  auto* nachAenderung = new QTimer(this);
  // Each start() on a running timer begins the wait anew, so a burst of changes causes one load:
  // signals at 0, 100 and 250 ms lead to a single load at 550 ms.
  nachAenderung->setSingleShot(true);
  nachAenderung->setInterval(300);
  connect(nachAenderung, &QTimer::timeout, this, [this] {
    // A hidden page skips the load and loses nothing, because showEvent() loads when it appears
    // again.
    if (isVisible()) laden();
  });
  connect(session, &SessionModel::ladeLaufChanged, nachAenderung, qOverload<>(&QTimer::start));
  // Shows what the session already holds, before the first load. It comes last because it needs
  // both sammlung_ and leer_.
  uebernehmen();
}

// The collection is a child widget and is deleted only by the base class, after the members are
// gone. It has to let go of the loader first, and the loader must go before the fetcher it points
// to.
SammelAbschnitt::~SammelAbschnitt() {
  sammlung_->setBildQuelle(nullptr);
  lader_.reset();
}

// Returns as soon as the load first suspends. The result does not come back here but through the
// change signal connected in the constructor, which calls uebernehmen().
void SammelAbschnitt::laden() {
  QPointer<SessionModel> s(session_);
  switch (art_) {
    case Art::favoriten: starte([s] { return s->loadFavorites(); }); break;
    case Art::zuletzt: starte([s] { return s->loadRecent(); }); break;
    case Art::geteilt: starte([s] { return s->loadShared(); }); break;
  }
}

void SammelAbschnitt::showEvent(QShowEvent*) { laden(); }

void SammelAbschnitt::resizeEvent(QResizeEvent*) { leer_->setGeometry(rect()); }

// Hands the complete list over again on each call instead of working out differences. Favourites
// and shared items form one untitled group; recent files are grouped relative to the current time,
// so the same list can fall into other groups on a later day.
void SammelAbschnitt::uebernehmen() {
  bool listeLeer = false;
  switch (art_) {
    case Art::favoriten:
      sammlung_->setGruppen({{QStringLiteral("alle"), std::nullopt, favoritenEintraege(session_->favorites())}});
      listeLeer = session_->favorites().empty();
      break;
    case Art::zuletzt:
      sammlung_->setGruppen(gruppiereNachDatum(session_->recent(), QDateTime::currentDateTime()));
      listeLeer = session_->recent().empty();
      break;
    case Art::geteilt:
      sammlung_->setGruppen({{QStringLiteral("alle"), std::nullopt, geteiltEintraege(session_->shared())}});
      listeLeer = session_->shared().empty();
      break;
  }
  leer_->setVisible(leerZustandZeigen(listeLeer, session_->isBusy()));
  // Both widgets cover the same area, so the empty text has to lie on top to be seen.
  leer_->raise();
}

// ---- plain lists ----

class ListenAbschnitt::Modell : public QAbstractListModel {
 public:
  // The model stores no rows: counts and tooltips are asked from the page, which reads the session
  // directly.
  explicit Modell(ListenAbschnitt* a) : QAbstractListModel(a), a_(a) {}
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : a_->zeilen(); }
  QVariant data(const QModelIndex& i, int rolle) const override {
    // The row is checked because the session's list can already be shorter than when the view
    // obtained its index; the tooltip() functions index without a check of their own.
    if (rolle == Qt::ToolTipRole && i.row() < a_->zeilen()) return tipText(a_->tooltip(i.row()));
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override { return i.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags; }
  // Nothing happens between the two calls since the data lives in the session. The reset makes the
  // view drop its old indexes and ask for the row count again, so it is due after each change of
  // the list.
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
    // All rows are painted with the same painter, and zeichne() leaves font, pen and brush
    // changed; save and restore keep that from reaching the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    a_->zeichne(*p, o.rect, i.row());
    p->restore();
  }
  // The height comes from the virtual zeilenHoehe(), which lets the device page use taller rows.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, a_->zeilenHoehe()}; }

 private:
  ListenAbschnitt* a_;
};

// Does not call neuZeigen(): during this constructor virtual calls do not reach the derived page
// yet. Each derived constructor therefore calls it as its last step, and a new page has to do the
// same.
ListenAbschnitt::ListenAbschnitt(SessionModel* session, LeerZustand* leer, QWidget* eltern)
    : QWidget(eltern), session_(session), leer_(leer) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  liste_ = new QListView(this);
  liste_->setObjectName(QStringLiteral("liste"));
  // The view measures one row and applies the result to the others, so all rows of a page must
  // have the same height.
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
  // The derived constructors create the empty state without a parent, as their own widget does not
  // exist at that point. From here on this page owns it.
  leer_->setParent(this);
  connect(liste_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex i = liste_->indexAt(pos);
    // A click below the last row hits no item. A row without actions, such as the device in use,
    // opens no menu either.
    if (!i.isValid()) return;
    const auto aktionen = menue(i.row());
    if (aktionen.isEmpty()) return;
    auto* m = menueAus(aktionen, this);
    // popup() returns at once, so the menu lives on the heap and removes itself when it closes.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->popup(liste_->viewport()->mapToGlobal(pos));
  });
  connect(session_, &SessionModel::isBusyChanged, this, &ListenAbschnitt::neuZeigen);
  // Refresh runs the same load as showing the list.
  auto* neuLaden = new QAction(QStringLiteral("Aktualisieren"), this);
  neuLaden->setObjectName(QStringLiteral("aktualisieren"));
  neuLaden->setShortcuts(QKeySequence::Refresh);
  // Limits the shortcut to the page that holds the focus; with a window-wide one, several pages in
  // the same window would make the key ambiguous.
  neuLaden->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(neuLaden, &QAction::triggered, this, [this] { laden(); });
  addAction(neuLaden);
}

// The namespace prefix is needed: without it the name would find this method itself and recurse
// without end.
int ListenAbschnitt::zeilenHoehe() const { return int(vqkit::zeilenHoehe()); }

// Refreshes rows, footer and empty state together. Besides the session signals, the derived
// constructors call it for the first display. A page without footer text hides the label, so it
// takes no space.
void ListenAbschnitt::neuZeigen() {
  modell_->neu();
  const auto f = fussText();
  fuss_->setVisible(f.has_value());
  if (f) fuss_->setText(*f);
  leer_->setVisible(leerZustandZeigen(leer(), session_->isBusy()));
  leer_->raise();
}

void ListenAbschnitt::showEvent(QShowEvent*) { laden(); }

void ListenAbschnitt::resizeEvent(QResizeEvent*) { leer_->setGeometry(rect()); }

// open() does not block, so the answer arrives in the finished handler after this function has
// returned; that is why ja and ende are captured by value. ende runs after each answer, ja only
// after a click on its button, and closing the box counts as no.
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

// ---- shared by me ----

SharedByMeView::SharedByMeView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Nichts freigegeben"), QStringLiteral("square.and.arrow.up"),
                                      QStringLiteral("Was du mit anderen teilst, steht hier — und lässt sich hier "
                                                     "zurücknehmen."),
                                      nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::vonMirGeteilt));
  abruf_ = std::make_unique<SessionThumbnailAbruf>(s);
  lader_ = std::make_unique<ThumbnailLader>(abruf_.get());
  // zeichne() asks for pictures while painting and gets none until they are loaded; this repaint
  // brings a late picture onto its row.
  connect(lader_.get(), &ThumbnailLader::bildDa, liste_->viewport(), qOverload<>(&QWidget::update));
  connect(s, &SessionModel::sharedByMeChanged, this, &SharedByMeView::neuZeigen);
  neuZeigen();
}

// The loader uses the fetcher through a plain pointer and is therefore destroyed first, whatever
// the order of the members.
SharedByMeView::~SharedByMeView() { lader_.reset(); }

QString SharedByMeView::tooltip(int z) const {
  const auto& e = session_->sharedByMe()[std::size_t(z)];
  const auto zweite = freigabeZeile(e);
  return freigabeName(e) + (zweite ? QStringLiteral("\n") + *zweite : QString());
}

int SharedByMeView::zeilen() const { return int(session_->sharedByMe().size()); }
bool SharedByMeView::leer() const { return session_->sharedByMe().empty(); }

void SharedByMeView::laden() {
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadSharedByMe(); });
}

QList<MenueAktion> SharedByMeView::menue(int zeile) {
  // The row comes from the view and is checked against the list as it is now.
  if (zeile < 0 || zeile >= zeilen()) return {};
  return vonMirGeteiltMenue(session_->sharedByMe()[std::size_t(zeile)], [this](varnelcore::Share share) {
    zuWiderrufen_ = share;
    fragen(QStringLiteral("Freigabe widerrufen?"), widerrufenNachricht(share), QStringLiteral("Widerrufen"),
           [this, id = share.id] {
             // Works with the id copied when the question was built, since zuWiderrufen_ has
             // already been cleared by the time this runs.
             QPointer<SessionModel> s(session_);
             starte([s, id] { return s->unshare(id); });
           },
           [this] { zuWiderrufen_.reset(); });
  });
}

void SharedByMeView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  // The session's list may have shrunk before the view was reset; a row past its end is left
  // unpainted.
  if (zeile >= zeilen()) return;
  const auto& e = session_->sharedByMe()[std::size_t(zeile)];
  const QRectF r = QRectF(rahmen).adjusted(16, 2, -16, -2);
  const double k = zeilenVorschauKante();
  const QRectF bild(r.left(), r.center().y() - k / 2, k, k);
  if (e.file) {
    // The file's thumbnail once it is there (mitBild), its type icon before.
    const auto vorschau = lader_->bild(e.file->id, e.file->current_version, e.file->has_thumbnail);
    zeichneDateiVorschau(p, bild, *e.file, vorschau ? &*vorschau : nullptr, std::nullopt);
  } else {
    zeichneOrdnerSymbol(p, bild);
  }
  const double x = bild.right() + 14;
  // Keeps the width positive when the window is too narrow for picture and text.
  const QRectF text(x, r.top(), std::max(1.0, r.right() - x - 8), r.height());
  // Folder ids are negated so that they cannot collide with file ids in the same list: file 7 gets
  // 7 and folder 7 gets -7. An entry with neither gets 0.
  const qint64 schluessel = e.file ? e.file->id : e.folder ? -e.folder->id : 0;
  textSpalte(p, text, schluessel, freigabeName(e), freigabeZeile(e).value_or(QString()), true);
}

// ---- devices ----

SessionsView::SessionsView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Keine Geräte"), QStringLiteral("laptopcomputer.and.iphone"),
                                      QString(), nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::sitzungen));
  connect(s, &SessionModel::sessionsChanged, this, &SessionsView::neuZeigen);
  neuZeigen();
}

QString SessionsView::tooltip(int z) const {
  const auto& t = session_->sessions()[std::size_t(z)];
  return q(t.device_name) + QStringLiteral("\n") + geraeteZeile(t, QDateTime::currentDateTimeUtc());
}

int SessionsView::zeilen() const { return int(session_->sessions().size()); }
bool SessionsView::leer() const { return session_->sessions().empty(); }
// Taller than the default row, because zeichne() splits the height between two lines of text.
int SessionsView::zeilenHoehe() const { return int(skaliert(52)); }

std::optional<QString> SessionsView::fussText() const {
  if (leer()) return std::nullopt;
  return QString::fromUtf8(kGeraeteFuss);
}

void SessionsView::laden() {
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadSessions(); });
}

QList<MenueAktion> SessionsView::menue(int zeile) {
  if (zeile < 0 || zeile >= zeilen()) return {};
  return geraeteMenue(session_->sessions()[std::size_t(zeile)], [this](varnelcore::AuthToken t) {
    zuWiderrufen_ = t;
    fragen(QStringLiteral("Gerät abmelden?"),
           zitat(q(t.device_name)) + QStringLiteral(" muss sich danach neu anmelden."),
           QStringLiteral("Abmelden"),
           [this, id = t.id] {
             QPointer<SessionModel> s(session_);
             // The id is a copy as well: the pending device is cleared before this runs.
             starte([s, id] { return s->revokeSession(id); });
           },
           [this] { zuWiderrufen_.reset(); });
  });
}

void SessionsView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  if (zeile >= zeilen()) return;
  const auto& t = session_->sessions()[std::size_t(zeile)];
  const QRectF r = QRectF(rahmen).adjusted(16, 4, -16, -4);
  const double k = skaliert(stilGroesse(TextStil::title2));
  // The symbol is centred in a column 36 wide, whatever its own size, so the texts of all rows
  // start at the same x: 36 plus a gap of 12.
  Symbol::zeichnen(p, QRectF(r.left() + (36 - k) / 2, r.center().y() - k / 2, k, k), geraeteSymbol(q(t.platform)),
                   Gestaltung::instanz().akzent());
  // Right limit of the text. The badge moves it to the left, so a long device name is elided
  // before the badge instead of running beneath it.
  double rechts = r.right();
  if (t.is_current) {
    const QString abzeichen = QStringLiteral("Dieses Gerät");
    const QFont f = schrift(TextStil::caption, QFont::DemiBold);
    const QFontMetricsF m(f);
    // Padding of 8 at the sides and 3 above and below: a text 80 wide and 14 high gets a capsule
    // of 96 by 20, with round ends of radius 10.
    const QRectF kapsel(r.right() - m.horizontalAdvance(abzeichen) - 16, r.center().y() - m.height() / 2 - 3,
                        m.horizontalAdvance(abzeichen) + 16, m.height() + 6);
    QColor fuell = sekundaerFarbe();
    // Scales the colour's own transparency instead of replacing it: an alpha of 0.5 becomes 0.06.
    fuell.setAlphaF(fuell.alphaF() * 0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fuell);
    p.drawRoundedRect(kapsel, kapsel.height() / 2, kapsel.height() / 2);
    p.setFont(f);
    p.setPen(sekundaerFarbe());
    p.drawText(kapsel, Qt::AlignCenter, abzeichen);
    rechts = kapsel.left() - 8;
  }
  const double x = r.left() + 36 + 12;
  const QRectF text(x, r.top(), std::max(1.0, rechts - x), r.height());
  const double h = text.height() / 2;
  einzeilig(p, QRectF(text.left(), text.top(), text.width(), h), q(t.device_name), schrift(TextStil::body),
        primaerFarbe());
  einzeilig(p, QRectF(text.left(), text.top() + h, text.width(), h), geraeteZeile(t, QDateTime::currentDateTimeUtc()),
        schrift(TextStil::subheadline), sekundaerFarbe());
}

// ---- trash ----

TrashView::TrashView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Keine gelöschten Objekte"), QStringLiteral("trash"),
                                      QStringLiteral("Was du löschst, liegt hier und lässt sich zurückholen."),
                                      nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::papierkorb));
  // Created before neuZeigen() runs at the end, because leer() switches this action on and off.
  leeren_ = new QAction(QStringLiteral("Leeren"), this);
  leeren_->setObjectName(QStringLiteral("leeren"));
  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(16, 8, 16, 4);
  auto* titel = new QLabel(QStringLiteral("Zuletzt gelöscht"), this);
  titel->setFont(schrift(TextStil::title2, QFont::Bold));
  leiste->addWidget(titel);
  leiste->addStretch();
  auto* knopf = new QToolButton(this);
  knopf->setObjectName(QStringLiteral("leeren-knopf"));
  knopf->setDefaultAction(leeren_);
  // Red while it can act; greyed out like any disabled control otherwise.
  farbenFolgen(knopf, [knopf] {
    QPalette pal = knopf->palette();
    // Active and inactive windows have separate palette groups; setting only one would change the
    // colour when the window loses focus.
    for (auto gruppe : {QPalette::Active, QPalette::Inactive})
      pal.setColor(gruppe, QPalette::ButtonText, standardFarbe(Standardfarbe::rot));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, tertiaerFarbe());
    knopf->setPalette(pal);
  });
  leiste->addWidget(knopf);
  // The cast relies on the base constructor having installed a QVBoxLayout. Index 0 places the
  // title bar above the list.
  static_cast<QVBoxLayout*>(layout())->insertLayout(0, leiste);
  connect(leeren_, &QAction::triggered, this, &TrashView::leerenFragen);
  // Rows are made of two session lists with separate signals, so either one has to refresh the
  // page.
  connect(s, &SessionModel::trashFilesChanged, this, &TrashView::neuZeigen);
  connect(s, &SessionModel::trashFoldersChanged, this, &TrashView::neuZeigen);
  neuZeigen();
}

// Folders take the first rows and files follow: with two folders, row 1 is the second folder and
// row 3 is the file at index 1. menue() and zeichne() must use the same split.
QString TrashView::tooltip(int z) const {
  const std::size_t ordner = session_->trashFolders().size();
  if (std::size_t(z) < ordner) return q(session_->trashFolders()[std::size_t(z)].name);
  return q(session_->trashFiles()[std::size_t(z) - ordner].name);
}

int TrashView::zeilen() const { return int(session_->trashFolders().size() + session_->trashFiles().size()); }

// Also switches the "Leeren" action, although it reads like a plain query. neuZeigen() calls it on
// each refresh, which keeps the button in step with the list.
bool TrashView::leer() const {
  const bool l = session_->trashFiles().empty() && session_->trashFolders().empty();
  if (leeren_) leeren_->setEnabled(!l);
  return l;
}

std::optional<QString> TrashView::fussText() const {
  if (leer()) return std::nullopt;
  return QString::fromUtf8(kPapierkorbFuss);
}

void TrashView::laden() {
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadTrash(); });
}

// Nothing is asked for an empty trash. There is no pending item to clear, yet an empty lambda is
// passed for ende, because fragen() calls it unconditionally and an empty std::function would
// throw.
void TrashView::leerenFragen() {
  if (leer()) return;
  fragen(QStringLiteral("Papierkorb endgültig leeren?"),
         QStringLiteral("Die Dateien lassen sich danach nicht mehr zurückholen."), QStringLiteral("Endgültig leeren"),
         [this] {
           QPointer<SessionModel> s(session_);
           starte([s] { return s->emptyTrash(); });
         },
         [] {});
}

QList<MenueAktion> TrashView::menue(int zeile) {
  const int ordner = int(session_->trashFolders().size());
  if (zeile < 0 || zeile >= zeilen()) return {};
  const bool istOrdner = zeile < ordner;
  // Kind and id are settled when the menu opens, not when it is clicked, so a reload in between
  // cannot direct the restore at another row. Restoring needs no question.
  const qint64 id = istOrdner ? session_->trashFolders()[std::size_t(zeile)].id
                              : session_->trashFiles()[std::size_t(zeile - ordner)].id;
  return papierkorbMenue(istOrdner, id, [this](QString art, qint64 id) {
    QPointer<SessionModel> s(session_);
    starte([s, art, id] { return s->restoreFromTrash(art, id); });
  });
}

void TrashView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  const int ordner = int(session_->trashFolders().size());
  if (zeile >= zeilen()) return;
  // Folder rows are painted whole by a shared helper; only files are laid out by hand below, with
  // their size as the second line.
  if (zeile < ordner) {
    const auto& o = session_->trashFolders()[std::size_t(zeile)];
    zeichneOrdnerZeile(p, rahmen, o.id, q(o.name), std::nullopt, false, {});
    return;
  }
  const auto& d = session_->trashFiles()[std::size_t(zeile - ordner)];
  const QRectF r = QRectF(rahmen).adjusted(16, 2, -16, -2);
  const double k = zeilenVorschauKante();
  const QRectF bild(r.left(), r.center().y() - k / 2, k, k);
  zeichneDateiVorschau(p, bild, d, nullptr, std::nullopt);  // a deleted file shows its type, not its picture
  const double x = bild.right() + 14;
  const QRectF text(x, r.top(), std::max(1.0, r.right() - x - 8), r.height());
  textSpalte(p, text, d.id, q(d.name), byteText(d.size), true);
}

}  // namespace vqkit
