/*
 * Shows who an item is shared with and which public links it has, and lets the user change both.
 * Each change of the model's shares or links leads to a full rebuild of the rows, so the row
 * handlers keep copies of their record and do not point into the model's lists. Removing access
 * and revoking a link go through a confirmation first; changing a permission, which means removing
 * the share and sharing again, does not. Link options and copying are handed to the surrounding
 * sheet, which is held weakly and checked before use.
 */
#include "VarnelQuillbankKit/detail/teilen_seite.h"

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
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"
#include "VarnelQuillbankKit/detail/link_optionen.h"
#include "VarnelQuillbankKit/detail/person_hinzufuegen.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using namespace seite;

namespace {

// Changes a permission in two calls: the old share is removed, then the person gets a new one with
// `neu`. The parameters are taken by value because the coroutine outlives its caller's stack
// frame; references could dangle after the first co_await. The shared_ptr keeps the model alive
// until both calls are through.
QCoro::Task<> rechtAendern(std::shared_ptr<DetailModel> m, qint64 shareId, qint64 userId,
                           varnelcore::SharePermission neu) {
  auto entfernen = m->removeShare(shareId);
  const bool ok = co_await entfernen;
  // Sharing anew after a failed removal would leave two shares behind.
  if (!ok) co_return;
  auto teilen = m->shareWithUser(userId, neu);
  co_await teilen;
}

}  // namespace

// Listens before it loads, and builds once in between, so the page shows what the model already
// has while loadSharesAndLinks is still running.
TeilenSeite::TeilenSeite(std::shared_ptr<DetailModel> model, bool istOrdner, FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), istOrdner_(istOrdner), blatt_(blatt) {
  setObjectName(QStringLiteral("TeilenSeite"));
  connect(model_.get(), &DetailModel::sharesChanged, this, &TeilenSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::linksChanged, this, &TeilenSeite::spaeterAufbauen);
  aufbauen();
  starte([m = model_] { return m->loadSharesAndLinks(); });
}

void TeilenSeite::aufbauen() {
  zeilenLeeren();
  zeilen()->addWidget(kopfzeile(QStringLiteral("Personen")));
  for (const auto& sh : model_->shares()) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("geteilt-%1").arg(sh.id));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(symbolLabel(QStringLiteral("person.crop.circle"), sekundaerFarbe(), 28));
    auto* name = textLabel(empfaengerName(sh), TextStil::body, primaerFarbe());
    // textLabel turns wrapping on; a name is to stay on one line here.
    name->setWordWrap(false);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name, 1);
    auto* recht = new QToolButton;
    recht->setObjectName(QStringLiteral("recht"));
    recht->setText(rechtText(sh.permission));
    recht->setFont(schrift(TextStil::subheadline));
    alsMenueKnopf(recht);
    recht->setAutoRaise(true);
    // A tool button does not take ownership of its menu, so the button is made the parent and the
    // menu goes when the row is cleared.
    auto* menue = new Kontextmenue(recht);
    auto* gruppe = new QActionGroup(menue);
    gruppe->setExclusive(true);
    menue->addSection(QStringLiteral("Recht"));
    for (auto r : alleRechte()) {
      auto* a = menue->addAction(rechtText(r));
      a->setCheckable(true);
      a->setChecked(r == sh.permission);
      gruppe->addAction(a);
      // `sh` is copied into the handler, permission included, so rechtWaehlen compares with what
      // this row showed. Choosing the entry that is already checked triggers too and is dropped
      // there.
      connect(a, &QAction::triggered, this, [this, sh, r] { rechtWaehlen(sh, r); });
    }
    menue->addSeparator();
    LoeschKnopf::eintrag(menue, QStringLiteral("Zugriff entfernen"), QStringLiteral("person.badge.minus"),
                         QStringLiteral("zugriffEntfernen"), [this, sh] { entfernenFragen(sh); });
    recht->setMenu(menue);
    h->addWidget(recht);
    zeilen()->addWidget(zeile);
  }
  auto* hinzu = knopf(QStringLiteral("Person hinzufügen …"), QStringLiteral("person.badge.plus"));
  hinzu->setObjectName(QStringLiteral("personHinzufuegen"));
  connect(hinzu, &QToolButton::clicked, this, &TeilenSeite::personHinzufuegen);
  zeilen()->addWidget(hinzu, 0, Qt::AlignLeft);
  // Only an empty list gets this note; for a folder it adds that everything inside is shared along
  // with it.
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
    // The options are created only if the sheet still exists, as it is both their parent and the
    // one that shows them.
    connect(zeile, &QToolButton::clicked, this, [this, l] {
      if (blatt_) blatt_->blattZeigen(new LinkOptionen(model_, l, istOrdner_, blatt_), QStringLiteral("Link"));
    });
    imMenue(zeile, [this, l, zeile](QMenu& m) {
      m.addAction(Symbol::icon(QStringLiteral("doc.on.doc"), primaerFarbe()), QStringLiteral("Link kopieren"), this,
                  [this, l] {
                    if (blatt_) blatt_->linkKopieren(l);
                  });
      // A relative address such as "share/abc" passes as valid, so the scheme is tested as well.
      // Without one the share entry is left out, while copying and revoking are still offered.
      const QUrl url(q(l.url), QUrl::StrictMode);
      if (url.isValid() && !url.scheme().isEmpty())
        m.addAction(Symbol::icon(QStringLiteral("square.and.arrow.up"), primaerFarbe()), QStringLiteral("Link teilen …"),
                    this, [this, zeile, u = l.url] { linkTeilen(q(u), model_->itemName(), zeile); });
      LoeschKnopf::eintrag(&m, QStringLiteral("Link widerrufen"), QStringLiteral("link.badge.plus"),
                           QStringLiteral("linkWiderrufen"), [this, l] { widerrufenFragen(l); });
    });
    zeilen()->addWidget(zeile);
  }
  auto* erstellen = knopf(QStringLiteral("Öffentlichen Link erstellen"), QStringLiteral("link.badge.plus"));
  erstellen->setObjectName(QStringLiteral("linkErstellen"));
  // Creates the link straight away, without asking for options; the new row appears once
  // linksChanged arrives.
  connect(erstellen, &QToolButton::clicked, this, [m = model_] { starte([m] { return m->createLink(); }); });
  zeilen()->addWidget(erstellen, 0, Qt::AlignLeft);
  zeilen()->addWidget(fusszeile(
      istOrdner_ ? QStringLiteral("Wer den Link hat, kann den Ordner ohne Anmeldung öffnen — auf Wunsch mit Passwort, "
                                  "Ablauf und Download-Grenze.")
                 : QStringLiteral("Wer den Link hat, kann die Datei ohne Anmeldung öffnen — auf Wunsch mit Passwort, "
                                  "Ablauf und Download-Grenze.")));
}

// Does nothing if the permission stays the same, so View to View sends no call, while View to Edit
// removes the share and creates one with Edit. A share without a user id is left alone as well: it
// could be removed but not given again.
void TeilenSeite::rechtWaehlen(const varnelcore::Share& share, varnelcore::SharePermission neu) {
  if (neu == share.permission || !share.shared_with) return;
  // A QCoro task starts at once and runs on after its returned object is dropped, so nothing waits
  // here.
  rechtAendern(model_, share.id, *share.shared_with, neu);
}

// Keeps the record in `zuEntfernen_` while the question is open. The confirming callback holds the
// model and the id instead of the page, so the removal does not depend on the page still being
// there. Without a stored name the text speaks of "Die Person".
void TeilenSeite::entfernenFragen(const varnelcore::Share& share) {
  zuEntfernen_ = share;
  const qint64 id = share.id;
  const QString wer = share.shared_with_name ? isoliert(q(*share.shared_with_name)) : QStringLiteral("Die Person");
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Zugriff entfernen?"),
      wer + QStringLiteral(" kommt danach nicht mehr an ") + zitat(model_->itemName()) + QStringLiteral("."),
      QStringLiteral("Entfernen"), true, [m = model_, id] { starte([m, id] { return m->removeShare(id); }); },
      [self = QPointer<TeilenSeite>(this)] {
        // Runs after either answer. The weak pointer covers a page that is gone by the time the
        // dialog finishes.
        if (self) self->zuEntfernen_.reset();
      });
}

// Works like entfernenFragen, with `zuWiderrufen_` as the open record. Both share `rueckfrage_`,
// which therefore points to the question opened last and turns null when that box is deleted.
void TeilenSeite::widerrufenFragen(const varnelcore::PublicLink& link) {
  zuWiderrufen_ = link;
  const qint64 id = link.id;
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Öffentlichen Link widerrufen?"),
      QStringLiteral("Wer die Adresse schon hat, kommt danach nicht mehr an ") +
          (istOrdner_ ? QStringLiteral("den Ordner") : QStringLiteral("die Datei")) + QStringLiteral("."),
      QStringLiteral("Widerrufen"), true, [m = model_, id] { starte([m, id] { return m->revokeLink(id); }); },
      [self = QPointer<TeilenSeite>(this)] {
        if (self) self->zuWiderrufen_.reset();
      });
}

// `open` returns at once, so the dialog is on the heap and deletes itself on closing. It works on
// the same model, so this page learns of new shares through sharesChanged and needs no result from
// it.
void TeilenSeite::personHinzufuegen() {
  auto* d = new PersonHinzufuegen(model_, this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
}

}  // namespace vqkit
