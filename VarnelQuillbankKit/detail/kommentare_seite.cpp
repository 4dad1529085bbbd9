/*
 * Shows an item's comments with a growing input field above them, and sends or deletes through the
 * shared detail model. Nothing is inserted into or removed from the rows directly: a call changes
 * the model, its commentsChanged or busyChanged signal queues a rebuild, and aufbauen draws the
 * rows anew from the model's list. The input field sits outside those rows, so a half-written
 * comment survives a rebuild.
 */
#include "VarnelQuillbankKit/detail/kommentare_seite.h"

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
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using namespace seite;

KommentareSeite::KommentareSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : ListenSeite(std::move(model), eltern) {
  setObjectName(QStringLiteral("KommentareSeite"));
  auto* reihe = new QHBoxLayout;
  reihe->setSpacing(8);
  neu_ = new QPlainTextEdit(this);
  neu_->setObjectName(QStringLiteral("neu"));
  neu_->setPlaceholderText(QStringLiteral("Kommentar schreiben"));
  neu_->setAccessibleName(QStringLiteral("Kommentar"));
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
  // Runs for typing and for the clear() in senden() alike, so the button goes dead and the field
  // shrinks back without further code there.
  connect(neu_, &QPlainTextEdit::textChanged, this, [this] {
    senden_->setEnabled(!neu_->toPlainText().trimmed().isEmpty());
    hoeheAnpassen();
  });
  connect(senden_, &QToolButton::clicked, this, &KommentareSeite::senden);
  senden_->setEnabled(false);
  hoeheAnpassen();
  connect(model_.get(), &DetailModel::commentsChanged, this, &KommentareSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &KommentareSeite::spaeterAufbauen);
  // Draws what the model already holds; the load started next reports back through the signals
  // connected above, so those connections have to exist first.
  aufbauen();
  starte([m = model_] { return m->loadComments(); });
}

void KommentareSeite::hoeheAnpassen() {
  // From one line up to five; beyond that the field scrolls.
  const QFontMetrics fm(neu_->font());
  // Counts laid-out lines, not paragraphs, so a long paragraph wrapped onto three lines counts as
  // three. A block without a layout, or with no lines yet, counts as one.
  int zeilen = 0;
  for (auto b = neu_->document()->begin(); b.isValid(); b = b.next())
    zeilen += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  // A scroll bar only once the text is longer than the field: squeezed
  // into one line its arrows would look like a number field's.
  neu_->setVerticalScrollBarPolicy(zeilen > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // Must come after the scroll bar decision: with seven lines the policy sees 7 and allows the
  // bar, then the height is limited to 5. Clamped earlier, the count could never exceed 5 and the
  // bar would never appear.
  zeilen = std::clamp(zeilen, 1, 5);
  // The space around the text, above and below: the document's margin and the widget's frame.
  // Without it the last line would be cut off.
  const int rand = static_cast<int>(neu_->document()->documentMargin() * 2) + neu_->frameWidth() * 2;
  neu_->setFixedHeight(zeilen * fm.lineSpacing() + rand);
}

// Public, so it checks for blank text itself instead of relying on the disabled button. Trimming
// serves the check; the text goes out as typed.
void KommentareSeite::senden() {
  const QString text = neu_->toPlainText();
  if (text.trimmed().isEmpty()) return;
  // Emptied before anything is sent.
  neu_->clear();
  // The text was copied before the field was cleared, and the lambda holds its own share of the
  // model, so the call needs nothing from this page.
  starte([m = model_, text] { return m->addComment(text); });
}

void KommentareSeite::aufbauen() {
  zeilenLeeren();
  // Taken once, so that the relative dates of all rows are measured from the same moment.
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
    autor->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
    kopf->addWidget(autor, 1);
    kopf->addWidget(textLabel(relativeDateText(q(c.created_at), false, jetzt), TextStil::caption, sekundaerFarbe()));
    v->addLayout(kopf);
    auto* body = textLabel(q(c.body), TextStil::body, primaerFarbe());
    body->setObjectName(QStringLiteral("body"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    v->addWidget(body);
    // The comment is captured by value because the model's list may be replaced while the menu is
    // open.
    imMenue(zeile, [this, c](QMenu& m) {
      LoeschKnopf::eintrag(&m, QStringLiteral("Löschen"), QStringLiteral("trash"), QStringLiteral("loeschen"),
                           [this, c] { loeschenFragen(c); });
    });
    zeilen()->addWidget(zeile);
  }
  // An empty list says nothing while calls are still running. The busyChanged connection brings
  // the rebuild that shows this line once the model is idle.
  if (model_->comments().empty() && !model_->busy()) zeilen()->addWidget(fusszeile(QStringLiteral("Noch keine Kommentare.")));
}

void KommentareSeite::loeschenFragen(const varnelcore::Comment& c) {
  zuLoeschen_ = c;
  const qint64 id = c.id;
  // The confirm action holds the model and the id, not the page, so it works even if the page has
  // been closed. The closing action does touch the page and therefore goes through a QPointer.
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Kommentar löschen?"), QStringLiteral("Der Kommentar lässt sich danach nicht mehr zurückholen."),
      QStringLiteral("Löschen"), true, [m = model_, id] { starte([m, id] { return m->deleteComment(id); }); },
      [self = QPointer<KommentareSeite>(this)] {
        if (self) self->zuLoeschen_.reset();
      });
}

}  // namespace vqkit
