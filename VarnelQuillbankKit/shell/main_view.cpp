/*
 * Builds the signed-in window: a sidebar with account menu, sections and storage display, and
 * beside it one view for the chosen section. A selection in the sidebar is emitted as
 * abschnittGewaehlt; MacHaupt stores it in section_ and detailBauen() replaces the view. Changes
 * made by code go through setAbschnitt(), which moves the selection silently, so the caller has to
 * emit or rebuild itself. A folder opened from another section travels in sprung_, which must be
 * set before the files view is built and is cleared by that view's callback.
 */
#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/shell/main_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <QToolButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/marken_logo.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"
#include "VarnelQuillbankKit/shell/dateien_ansicht.h"
#include "VarnelQuillbankKit/shell/fehler_banner.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/folder_tree_view.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

// Gives name, e-mail and server when the user is loaded, and the server line alone before that.
QStringList kontoZeilen(const std::optional<varnelcore::User>& ich, const QString& baseURL) {
  QStringList zeilen;
  if (ich) {
    zeilen << QString::fromStdString(ich->name) << QString::fromStdString(ich->email);
  }
  zeilen << serverZeile(baseURL);
  return zeilen;
}

// Opens the question without blocking and returns the box at once; the answer arrives later
// through the finished signal.
QMessageBox* abmeldenFragen(QWidget* eltern, std::function<void()> abmelden) {
  const Rueckfrage frage = rueckfrageBauen(eltern, QStringLiteral("Abmelden?"), QString::fromUtf8(kAbmeldenHinweis),
                                        QStringLiteral("Abmelden"));
  auto* box = frage.box;
  auto* ja = frage.ja;
  box->setObjectName(QStringLiteral("abmelden-frage"));
  // The callback is copied, since this function has returned long before the answer. Any way of
  // closing other than the confirming button, such as Escape, leaves the user signed in.
  QObject::connect(box, &QMessageBox::finished, box, [box, ja, abmelden] {
    if (box->clickedButton() == ja) abmelden();
  });
  box->open();
  return box;
}

// Loads the quota, then the user, one after the other. The session is held weakly and checked
// again after the wait, as it may be gone by then; without a client nothing is loaded.
void kontoLaden(SessionModel* session) {
  starte([](QPointer<SessionModel> s) -> QCoro::Task<> {
    if (!s || !s->client()) co_return;
    auto quota = s->refreshQuota();
    co_await quota;
    if (!s) co_return;
    auto ich = s->loadMe();
    co_await ich;
  }, session);
}

// ---- sidebar model ----

namespace {
// The sidebar's rows with what the list paints them with: the section's
// symbol (in the accent's text colour on the highlighted row) and the font
// of the group headings.
class SeitenleistenBilder final : public SeitenleisteModel {
 public:
  using SeitenleisteModel::SeitenleisteModel;
  // Answers the font and symbol roles itself and passes the rest on. Rows without a section get no
  // symbol here and fall through to the base model.
  QVariant data(const QModelIndex& index, int rolle) const override {
    if (index.isValid() && rolle == Qt::FontRole && art(index.row()) == Art::kopf)
      return schrift(TextStil::subheadline, QFont::DemiBold);
    if (index.isValid() && rolle == Qt::DecorationRole) {
      if (const auto a = abschnitt(index.row())) {
        // The accent is read on each request, so no colour is stored in this class that could go
        // stale.
        QIcon icon = Symbol::icon(abschnittsSymbol(*a), Gestaltung::instanz().akzent());
        icon.addPixmap(Symbol::pixmap(abschnittsSymbol(*a), 18, Gestaltung::instanz().akzentText(), 2.0),
                       QIcon::Selected);
        return icon;
      }
    }
    return SeitenleisteModel::data(index, rolle);
  }
};

// The sidebar's list: the arrows, Home, End and typed letters go from
// section to section; the logo and the group headings are no stops (a stop
// there would clear the selection and show the files).
class SeitenleistenListe final : public ZeilenView {
 public:
  using ZeilenView::ZeilenView;

 protected:
  // Each key picks a starting row and a direction, and the loop walks on to the first selectable
  // row. With the logo in row 0 and a heading in row 1, Home starts at 0 and lands on row 2. Page
  // Up and Page Down act like Home and End.
  QModelIndex moveCursor(CursorAction aktion, Qt::KeyboardModifiers mods) override {
    const QAbstractItemModel* m = model();
    if (!m) return {};
    const int n = m->rowCount();
    const int jetzt = currentIndex().isValid() ? currentIndex().row() : -1;
    int von = 0;
    int schritt = 1;
    switch (aktion) {
      case MoveUp:
      case MovePrevious:
        // Without a current row, Up starts at the last row; Down starts at -1 + 1 = 0.
        von = jetzt < 0 ? n - 1 : jetzt - 1;
        schritt = -1;
        break;
      case MoveDown:
      case MoveNext: von = jetzt + 1; break;
      case MoveHome:
      case MovePageUp: von = 0; break;
      case MoveEnd:
      case MovePageDown:
        von = n - 1;
        schritt = -1;
        break;
      default: return QListView::moveCursor(aktion, mods);
    }
    for (int z = von; z >= 0 && z < n; z += schritt)
      if (waehlbar(z)) return m->index(z, 0);
    // There is no wrapping: Up on the first section runs past row 0, finds nothing and stays where
    // it was.
    return currentIndex();
  }

 public:
  // Typing goes to the next section whose name starts so; a longer prefix
  // typed quickly may stay on the current row.
  void keyboardSearch(const QString& text) override {
    const QAbstractItemModel* m = model();
    if (!m || text.isEmpty()) return;
    // Keys that follow each other within the system's typing interval extend the prefix; a later
    // key starts a new one. The timer is invalid before the first key.
    if (zeit_.isValid() && zeit_.elapsed() <= QApplication::keyboardInputInterval())
      suche_ += text;
    else
      suche_ = text;
    zeit_.start();
    const int n = m->rowCount();
    const int jetzt = currentIndex().isValid() ? currentIndex().row() : 0;
    // One letter starts behind the current row, so pressing it again moves on to the next match.
    // From row 4, "p" searches from row 5; a quick "pa" then starts at the row reached and stays
    // there if it still fits.
    const int ab = suche_.size() > 1 ? jetzt : jetzt + 1;
    for (int k = 0; k < n; ++k) {
      // The remainder wraps the search past the last row. After a single letter the current row is
      // thus tested last; an empty model never enters the loop.
      const int z = (ab + k) % n;
      if (waehlbar(z) && m->index(z, 0).data().toString().startsWith(suche_, Qt::CaseInsensitive)) {
        setCurrentIndex(m->index(z, 0));
        return;
      }
    }
  }

 private:
  // Reads the flags without checking the model; both callers have made sure that there is one.
  bool waehlbar(int z) const { return model()->flags(model()->index(z, 0)) & Qt::ItemIsSelectable; }

  QString suche_;
  QElapsedTimer zeit_;
};
}  // namespace

// ---- sidebar ----

Seitenleiste::Seitenleiste(SessionModel* session, QWidget* eltern) : QWidget(eltern), session_(session) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(8, 6, 8, 6);
  leiste->addStretch();
  konto_ = new QToolButton(this);
  konto_->setObjectName(QStringLiteral("konto-menue"));
  konto_->setText(QStringLiteral("Konto"));
  konto_->setAccessibleName(QStringLiteral("Konto"));
  farbenFolgen(konto_, [k = konto_] { k->setIcon(Symbol::icon(QStringLiteral("person.crop.circle"), primaerFarbe())); });
  konto_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  alsMenueKnopf(konto_);
  konto_->setAutoRaise(true);
  menue_ = new QMenu(konto_);
  konto_->setMenu(menue_);
  // Filled again on each opening, because the user's name and e-mail may arrive after the sidebar
  // is built.
  connect(menue_, &QMenu::aboutToShow, this, &Seitenleiste::menueFuellen);
  menueFuellen();
  leiste->addWidget(konto_);
  l->addLayout(leiste);

  modell_ = new SeitenleistenBilder(session, this);
  liste_ = new SeitenleistenListe(this);
  liste_->setObjectName(QStringLiteral("seitenleiste"));
  // Has to come before the logo widget and the selection connection below: both need the model,
  // and setModel() gives the list a new selection model.
  liste_->setModel(modell_);
  liste_->setFrameShape(QFrame::NoFrame);
  liste_->setSelectionMode(QAbstractItemView::SingleSelection);
  liste_->setIconSize(QSize(18, 18));
  liste_->setSpacing(1);
  auto* logo = new MarkenLogo(session, 28, true, liste_);
  logo->setContentsMargins(0, 6, 0, 6);
  // Relies on row 0 being the logo row.
  liste_->setIndexWidget(modell_->index(0), logo);
  // For a screen reader the logo row is the server's logo, the group
  // titles are headings, and the sections are the list's items.
  // The chosen section shows as selected: no focus ring besides.
  liste_->setFokusRing(false);
  liste_->zeilenBeschreiben(
      QAccessible::List, QStringLiteral("Seitenleiste"),
      [this, logo = QPointer<MarkenLogo>(logo)](const QModelIndex& i) {
        ZeilenView::Zeile z;
        z.name = i.data(Qt::DisplayRole).toString();
        switch (modell_->art(i.row())) {
          case SeitenleisteModel::Art::logo:
            z.rolle = QAccessible::Graphic;
            // The logo widget is held weakly and may have no name yet; the row is then read as
            // plain "Logo".
            z.name = logo && !logo->accessibleName().isEmpty() ? logo->accessibleName() : QStringLiteral("Logo");
            break;
          case SeitenleisteModel::Art::kopf: z.rolle = QAccessible::Heading; break;
          case SeitenleisteModel::Art::abschnitt: {
            z.zustand.selectable = true;
            z.zustand.focusable = true;
            z.aktionen = {QAccessibleActionInterface::pressAction()};
            const auto reihe = modell_->abschnitte();
            // The shortcut follows from the position among the sections, not from the row: the
            // first section, index 0, gets Strg+1. It must match the shortcuts that MacHaupt sets
            // up from the same order.
            const auto k = std::find(reihe.begin(), reihe.end(), modell_->abschnitt(i.row())) - reihe.begin();
            if (k < 9) z.kuerzel = QStringLiteral("Strg+%1").arg(k + 1);
            break;
          }
        }
        return z;
      },
      [this](const QModelIndex& i, const QString&) {
        if (const auto a = modell_->abschnitt(i.row())) {
          // Selecting this way is silent, so the signal has to be sent separately or the view
          // beside the list would not change.
          setAbschnitt(*a);
          emit abschnittGewaehlt(*a);
        }
      });
  l->addWidget(liste_, 1);
  connect(liste_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Selections set by setAbschnitt() are not reported back; only the user's own choice goes out
    // from here.
    if (setzt_) return;
    const auto gewaehlt = liste_->selectionModel()->selectedIndexes();
    // An emptied selection is sent as no section, which MacHaupt shows as the files.
    emit abschnittGewaehlt(gewaehlt.isEmpty() ? std::nullopt : modell_->abschnitt(gewaehlt.first().row()));
  });

  speicher_ = new SpeicherAnzeige(session, this);
  auto* unten = new QVBoxLayout;
  unten->setContentsMargins(16, 0, 16, 12);
  unten->addWidget(speicher_);
  l->addLayout(unten);
  setMinimumWidth(200);
}

void Seitenleiste::showEvent(QShowEvent*) {
  // Hiding and showing the sidebar again does not load a second time. The flag is set before
  // loading starts, so it holds while the requests are still running.
  if (geladen_) return;
  geladen_ = true;
  kontoLaden(session_);
}

void Seitenleiste::setAbschnitt(std::optional<AppSection> a) {
  // The selection signal fires during the calls below, so the flag must be set around them and
  // cleared only afterwards.
  setzt_ = true;
  // The keyboard goes on from the chosen section.
  if (a)
    liste_->selectionModel()->setCurrentIndex(modell_->index(modell_->zeileVon(*a)), QItemSelectionModel::ClearAndSelect);
  else
    liste_->selectionModel()->clearSelection();
  setzt_ = false;
}

void Seitenleiste::menueFuellen() {
  menue_->clear();
  // Server texts may be long: one elided line each, the full text as tooltip.
  const QFontMetrics m(menue_->font());
  // These lines only inform, so their entries are disabled.
  for (const QString& zeile : kontoZeilen(session_->ich(), session_->baseURL())) {
    auto* a = menue_->addAction(m.elidedText(zeile, Qt::ElideMiddle, 320));
    a->setToolTip(tipText(zeile));
    a->setEnabled(false);
  }
  // A QMenu shows no tooltips of its entries unless told to.
  menue_->setToolTipsVisible(true);
  menue_->addSeparator();
  auto* geraete = menue_->addAction(Symbol::icon(QStringLiteral("laptopcomputer.and.iphone"), primaerFarbe()),
                                    QStringLiteral("Angemeldete Geräte"));
  geraete->setObjectName(QStringLiteral("menue-geraete"));
  connect(geraete, &QAction::triggered, this, [this] {
    // Same pair as in the list: move the selection silently, then tell the window.
    setAbschnitt(AppSection::sitzungen);
    emit abschnittGewaehlt(AppSection::sitzungen);
  });
  auto* abmelden = menue_->addAction(
      Symbol::icon(QStringLiteral("rectangle.portrait.and.arrow.right"), standardFarbe(Standardfarbe::rot)),
      QStringLiteral("Abmelden"));
  abmelden->setObjectName(QStringLiteral("menue-abmelden"));
  connect(abmelden, &QAction::triggered, this, &Seitenleiste::abmeldenAnfragen);
}

QMessageBox* Seitenleiste::abmeldenAnfragen() {
  // The question stays open while the program runs on, so the session may be gone by the time it
  // is answered.
  QPointer<SessionModel> s(session_);
  return abmeldenFragen(this, [s] {
    if (s) s->signOut();
  });
}

// ---- main window ----

MacHaupt::MacHaupt(SessionModel* session, QWidget* eltern) : QSplitter(eltern), session_(session) {
  setObjectName(QStringLiteral("MacHaupt"));
  setChildrenCollapsible(false);
  leiste_ = new Seitenleiste(session, this);
  addWidget(leiste_);
  // Parent of each section view; the collection views also get their file actions from it.
  detail_ = new DateiBedienung(session, this);
  detail_->setObjectName(QStringLiteral("detail"));
  auto* l = new QVBoxLayout(detail_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  titel_ = new QLabel(detail_);
  titel_->setObjectName(QStringLiteral("abschnittsTitel"));
  titel_->setTextFormat(Qt::PlainText);
  titel_->setFont(schrift(TextStil::title2, QFont::Bold));
  titel_->setContentsMargins(16, 10, 16, 2);
  l->addWidget(titel_);
  addWidget(detail_);
  setStretchFactor(0, 0);
  // Extra width goes to the detail side; the sidebar keeps its own when the window grows.
  setStretchFactor(1, 1);
  setSizes({240, 760});
  // Above the section, not over it: the section's search field stays free.
  banner_ = new FehlerBanner(session, false, detail_);
  l->addWidget(banner_);
  connect(leiste_, &Seitenleiste::abschnittGewaehlt, this, [this](std::optional<AppSection> a) {
    // Choosing the section already on show must not rebuild it, as that would throw away the
    // view's state.
    if (a == section_ && ansicht_) return;
    section_ = a;
    detailBauen();
  });
  // This call emits nothing, so the first view is built explicitly on the next line.
  leiste_->setAbschnitt(section_);
  detailBauen();
  // Ctrl+1 … Ctrl+8: the sections in the sidebar's order.
  const auto abschnitte = leiste_->modell()->abschnitte();
  for (std::size_t k = 0; k < abschnitte.size() && k < 9; ++k) {
    // Index 0 gives Key_1, index 2 gives Key_3; the limit of nine keeps the sum within the digit
    // keys.
    auto* kurz = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + int(k))), this);
    kurz->setObjectName(QStringLiteral("abschnitt-") + rohwert(abschnitte[k]));
    // The section is copied into the lambda, since the local list is gone when the key is pressed.
    connect(kurz, &QShortcut::activated, this, [this, a = abschnitte[k]] { setSection(a); });
  }
}

void MacHaupt::setSection(std::optional<AppSection> a) {
  // Done before the early return, so the sidebar shows the right row even when the view stays.
  leiste_->setAbschnitt(a);
  if (a == section_ && ansicht_) return;
  section_ = a;
  detailBauen();
}

// Always rebuilds, even if the files are already on show: the target folder reaches the files view
// only when that view is created, so it must be set first.
void MacHaupt::ordnerOeffnen(qint64 id) {
  sprung_ = id;
  leiste_->setAbschnitt(AppSection::dateien);
  section_ = AppSection::dateien;
  detailBauen();
}

// Replaces the view on the detail side by one for section_ and updates title and banner to match.
void MacHaupt::detailBauen() {
  // The old view may be the one whose click or menu asked for the change:
  // it goes once that event has ended.
  if (ansicht_) {
    // Hidden and taken out of the layout now, so that old and new view do not share the space
    // until the deferred deletion.
    ansicht_->hide();
    detail_->layout()->removeWidget(ansicht_);
    ansicht_->deleteLater();
  }
  // The callbacks handed to the views hold the window weakly and do nothing once it is gone.
  QPointer<MacHaupt> self(this);
  auto oeffnen = [self](qint64 id) {
    if (self) self->ordnerOeffnen(id);
  };
  QWidget* w = nullptr;
  switch (section_.value_or(AppSection::dateien)) {
    case AppSection::dateien:
      // The callback clears the target, so a later rebuild of the files view does not jump to the
      // same folder again.
      w = dateienAnsicht(session_, sprung_, [self] { if (self) self->sprung_.reset(); }, detail_);
      break;
    case AppSection::zuletzt: w = new RecentView(session_, detail_->handlungen(), oeffnen, detail_); break;
    case AppSection::favoriten: w = new FavoritesView(session_, detail_->handlungen(), oeffnen, detail_); break;
    case AppSection::geteilt: w = new SharedView(session_, detail_->handlungen(), oeffnen, detail_); break;
    case AppSection::vonMirGeteilt: w = new SharedByMeView(session_, detail_); break;
    case AppSection::ordner: w = new FolderTreeView(session_, oeffnen, detail_); break;
    case AppSection::papierkorb: w = new TrashView(session_, detail_); break;
    case AppSection::sitzungen: w = new SessionsView(session_, detail_); break;
  }
  ansicht_ = w;
  const AppSection a = section_.value_or(AppSection::dateien);
  // Files and trash show no title here; the label is still given its text.
  titel_->setVisible(a != AppSection::dateien && a != AppSection::papierkorb);
  titel_->setText(abschnittsTitel(a, wurzelName(*session_)));
  detail_->layout()->addWidget(w);
  w->show();
  // The new view was added last and is stacked above its siblings, so the banner is brought to the
  // front again.
  banner_->raise();
  // Sent last, when the new view, the title and the banner are in place.
  emit ansichtGewechselt();
}

// A frame without margins around MacHaupt, which does the work.
MainView::MainView(SessionModel* session, QWidget* eltern) : QWidget(eltern) {
  setObjectName(QStringLiteral("MainView"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  haupt_ = new MacHaupt(session, this);
  l->addWidget(haupt_);
}

}  // namespace vqkit
