/*
 * Shows which tags a file has, which others it could get, and a form for a new one. The lists are
 * thrown away and built again from the model whenever its tags change, while the form is built
 * once and keeps its typed name and chosen colour through that. Clicks change no list directly:
 * they start a call on the model, and the page follows when the model signals the result. The
 * handlers hold the model by shared_ptr and carry ids, not references into its lists.
 */
#include "VarnelQuillbankKit/detail/tags_seite.h"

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
#include "VarnelQuillbankKit/detail/tag_kapsel.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using namespace seite;

// The signals are connected before loadTags starts, so its results cannot be missed. The direct
// aufbauen call fills the page from what the model already holds, without waiting for that load.
TagsSeite::TagsSeite(std::shared_ptr<DetailModel> model, QWidget* eltern) : ListenSeite(std::move(model), eltern) {
  setObjectName(QStringLiteral("TagsSeite"));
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
  name_->setAccessibleName(QStringLiteral("Name des neuen Tags"));
  anlegen_ = new QPushButton(QStringLiteral("Anlegen"), neuBereich);
  anlegen_->setObjectName(QStringLiteral("anlegen"));
  anlegen_->setEnabled(false);
  reihe->addWidget(name_, 1);
  reihe->addWidget(anlegen_);
  v->addLayout(reihe);
  auto* palette = new QHBoxLayout;
  palette->setSpacing(0);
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
    // `hex` is a structured binding, so the click handler captures this plain copy instead.
    const QString h = hex;
    connect(feld, &QToolButton::clicked, this, [this, h] { setFarbe(h); });
    palette->addWidget(feld);
    felder_.push_back(feld);
  }
  v->addLayout(palette);
  // The trimmed copy only decides whether the button is enabled; the field keeps its text and
  // anlegen passes it on untrimmed. " \t " leaves nothing and disables the button, "  Projekt "
  // leaves "Projekt" and enables it.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Spaces and tabs only (a line break counts as a character here).
    QString rest = t;
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) rest.remove(0, 1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) rest.chop(1);
    anlegen_->setEnabled(!rest.isEmpty());
  });
  connect(anlegen_, &QPushButton::clicked, this, &TagsSeite::anlegen);
  // Return in the field does not go through the button, so its enabled state is checked here;
  // anlegen itself does not test for an empty name.
  connect(name_, &QLineEdit::returnPressed, this, [this] {
    if (anlegen_->isEnabled()) anlegen();
  });
  // Needs the colour buttons to exist: this first call draws their icons and marks the initial
  // colour.
  setFarbe(farbe_);
  unten()->addWidget(neuBereich);
  aufbauen();
  starte([m = model_] { return m->loadTags(); });
}

// Redraws every button, not just the two that change. The buttons were added in palette order, so
// index i means the same colour in `felder_` and tagPalette. The comparison is by exact text:
// "#ff3b30" would be stored as the colour but would mark no button.
void TagsSeite::setFarbe(const QString& hex) {
  farbe_ = hex;
  for (std::size_t i = 0; i < felder_.size(); ++i) {
    const QString h = tagPalette()[i].second;
    const bool gewaehlt = h == hex;
    // A checkable button toggles itself when clicked, so a click on the chosen colour would
    // uncheck it; setting the state here puts it back.
    felder_[i]->setChecked(gewaehlt);
    // The dot covers 7 to 33 of the 40 pixels. The ring's line is centred on 4 and 36 and is 2
    // wide, so its inner edge lies at 5 and 35, which leaves a gap of 2 around the dot.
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
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    felder_[i]->setIcon(QIcon(bild));
    felder_[i]->setIconSize(QSize(40, 40));
  }
}

// The text is read before the field is cleared. Clearing also fires textChanged, which disables
// the button, so a second click cannot send the same name again. The colour stays chosen for the
// next tag, and the call gets its own copy of it.
void TagsSeite::anlegen() {
  const QString name = name_->text();
  name_->clear();
  starte([m = model_, name, farbe = farbe_] { return m->createAndAssignTag(name, farbe); });
}

void TagsSeite::aufbauen() {
  zeilenLeeren();
  zeilen()->addWidget(kopfzeile(QStringLiteral("Zugeordnet")));
  const auto& eigene = model_->fileTags();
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
    const qint64 id = t.id;
    connect(weg, &QToolButton::clicked, this, [m = model_, id] { starte([m, id] { return m->untagFile(id); }); });
    h->addWidget(weg);
    zeilen()->addWidget(zeile);
  }
  // Tags are matched by id, not by name: with tags 1, 2 and 3 known and 2 assigned, 1 and 3 are
  // offered. If none is left, or no tags have been loaded yet, the heading is left out too.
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
      // Replaces the accent-coloured icon that knopf has set with one in the tag's own colour.
      b->setIcon(Symbol::icon(QStringLiteral("circle.fill"), tagFarbe(t.color)));
      b->setObjectName(QStringLiteral("hinzufuegen-%1").arg(t.id));
      const qint64 id = t.id;
      connect(b, &QToolButton::clicked, this, [m = model_, id] { starte([m, id] { return m->tagFile(id); }); });
      zeilen()->addWidget(b, 0, Qt::AlignLeft);
    }
  }
}

}  // namespace vqkit
