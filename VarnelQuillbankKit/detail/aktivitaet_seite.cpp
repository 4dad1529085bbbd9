/*
 * Shows the model's activity entries as rows, each a symbol beside a title and a line with user,
 * time and optional details. The constructor first connects the model's change signals to a
 * deferred rebuild, then builds from what the model already holds, and only then starts loading,
 * so a change signalled by the load finds the page listening.
 */
#include "VarnelQuillbankKit/detail/aktivitaet_seite.h"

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

AktivitaetSeite::AktivitaetSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : ListenSeite(std::move(model), eltern) {
  setObjectName(QStringLiteral("AktivitaetSeite"));
  connect(model_.get(), &DetailModel::activityChanged, this, &AktivitaetSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &AktivitaetSeite::spaeterAufbauen);
  aufbauen();
  // The lambda holds its own shared pointer to the model and does not capture the page.
  starte([m = model_] { return m->loadActivity(); });
}

void AktivitaetSeite::aufbauen() {
  // Each build appends every entry again, so without clearing first the rows would appear twice.
  zeilenLeeren();
  const auto& eintraege = model_->activity();
  if (eintraege.empty()) {
    // An empty list while the model is busy leaves the page blank instead of claiming there is no
    // activity; the rebuild on busyChanged can then add the placeholder.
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
    h->addWidget(symbolLabel(aktivitaetsSymbol(q(e.action)), Gestaltung::instanz().akzent(), 18), 0, Qt::AlignTop);
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(2);
    spalte->addWidget(textLabel(aktivitaetsTitel(q(e.action)), TextStil::body, primaerFarbe()));
    // The parts are joined only at the end, so an entry without details yields "user · time" with
    // no trailing separator.
    QStringList teile{q(e.user_name), longRelativeDateText(q(e.created_at))};
    if (e.details) teile << aktivitaetsDetails(q(*e.details));
    spalte->addWidget(textLabel(teile.join(QStringLiteral(" · ")), TextStil::subheadline, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    zeilen()->addWidget(zeile);
  }
}

}  // namespace vqkit
