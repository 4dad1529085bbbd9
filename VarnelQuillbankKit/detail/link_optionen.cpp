/*
 * Builds the page for one public link and rebuilds it whenever the model reports changed links.
 * The page keeps the link it was opened with, but reads through aktuellerLink(), which prefers the
 * model's newer entry of the same id. Copying and going back are handed to the surrounding sheet,
 * while editing and revoking go to the model, whose linksChanged signal then refreshes the rows.
 */
#include "VarnelQuillbankKit/detail/link_optionen.h"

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
#include "VarnelQuillbankKit/detail/public_link_editor.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using namespace seite;

namespace {

// The parameters are taken by value because the coroutine outlives the click that starts it: they
// live in its frame across the co_await. The sheet may be closed during the wait, hence the
// QPointer and the check before zurueck().
QCoro::Task<> widerrufenUndZurueck(std::shared_ptr<DetailModel> m, qint64 linkId, QPointer<FileDetailView> blatt) {
  auto widerrufen = m->revokeLink(linkId);
  co_await widerrufen;
  if (blatt) blatt->zurueck();
}

}  // namespace

LinkOptionen::LinkOptionen(std::shared_ptr<DetailModel> model, varnelcore::PublicLink link, bool istOrdner,
                           FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), link_(std::move(link)), istOrdner_(istOrdner), blatt_(blatt) {
  setObjectName(QStringLiteral("LinkOptionen"));
  connect(model_.get(), &DetailModel::linksChanged, this, &LinkOptionen::spaeterAufbauen);
  aufbauen();
}

// Returns a copy, so the result stays valid when the model reloads its list. The fallback covers a
// list that is not loaded or no longer has the link. Either way the id equals link_.id.
varnelcore::PublicLink LinkOptionen::aktuellerLink() const {
  for (const auto& l : model_->links())
    if (l.id == link_.id) return l;
  return link_;
}

void LinkOptionen::aufbauen() {
  zeilenLeeren();
  const auto l = aktuellerLink();
  // The label gets a variant of the address prepared for wrapping; the accessible name below keeps
  // the address unchanged for screen readers.
  auto* adresse = textLabel(umbruchText(q(l.url)), TextStil::callout, primaerFarbe());
  adresse->setObjectName(QStringLiteral("adresse"));
  adresse->setFont(QFont(QStringLiteral("monospace"), schrift(TextStil::callout).pointSize()));
  adresse->setTextInteractionFlags(Qt::TextSelectableByMouse);
  adresse->setAccessibleName(q(l.url));
  zeilen()->addWidget(adresse);
  auto* kopieren = knopf(QStringLiteral("Link kopieren"), QStringLiteral("doc.on.doc"));
  kopieren->setObjectName(QStringLiteral("linkKopieren"));
  // Looks the link up at the click instead of capturing l, and checks blatt_ because the page does
  // not own the sheet.
  connect(kopieren, &QToolButton::clicked, this, [this] {
    if (blatt_) blatt_->linkKopieren(aktuellerLink());
  });
  zeilen()->addWidget(kopieren, 0, Qt::AlignLeft);
  // Sharing is offered for a well-formed absolute address alone. StrictMode rejects malformed
  // text, and the scheme test sorts out relative ones: "a/b" parses as valid but has no scheme, so
  // the button is left out.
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
  alsZerstoerend(widerrufen);
  // Nothing is revoked until the question is confirmed. The confirm action carries the model, the
  // id and the guarded sheet pointer, so it does not use this page, which going back may remove.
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

// Opens the editor on a copy of the current link and returns at once, since open() does not block.
// The entered values arrive later in the callback, which does nothing if this page is gone by
// then. DeleteOnClose frees the dialog, so no pointer to it is kept.
void LinkOptionen::bearbeiten() {
  auto* e = new PublicLinkEditor(
      aktuellerLink(),
      [self = QPointer<LinkOptionen>(this)](std::optional<QString> pw, std::optional<QString> bis,
                                            std::optional<qint64> limit) {
        if (!self) return;
        // The id is taken now: the list may have reloaded meanwhile.
        starte([m = self->model_, id = self->aktuellerLink().id, pw = std::move(pw), bis = std::move(bis), limit] {
          return m->updateLink(id, pw, bis, limit);
        });
      },
      {}, this);
  e->setAttribute(Qt::WA_DeleteOnClose);
  e->open();
}

}  // namespace vqkit
