/*
 * Provides the scrolling frame and the row handling that the detail pages share. A derived page
 * puts lasting widgets into the upper or lower section and fills the middle one in aufbauen(),
 * starting with zeilenLeeren(). Model signals should be connected to spaeterAufbauen(), which
 * folds bursts of them into one rebuild. The constructor does not call aufbauen(), so the derived
 * constructor has to.
 */
#include "VarnelQuillbankKit/detail/listen_seite.h"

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

namespace vqkit {

using namespace seite;

ListenSeite::ListenSeite(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : QWidget(eltern), model_(std::move(model)) {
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
  // Takes up the spare height, so that a short page stays at the top instead of spreading its
  // rows.
  spalte->addStretch(1);
  flaeche->setWidget(inhalt);
  aussen->addWidget(flaeche);
}

// Hides each widget at once but deletes it later, because the rebuild may have been set off by a
// signal from that very row. A row has to be added as one widget: for a nested layout, the widgets
// placed in it would be left behind.
void ListenSeite::zeilenLeeren() {
  while (auto* item = zeilen_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

QLabel* ListenSeite::kopfzeile(const QString& text) {
  auto* l = textLabel(text, TextStil::headline, primaerFarbe());
  l->setContentsMargins(0, 10, 0, 0);
  return l;
}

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

void ListenSeite::spaeterAufbauen() {
  if (vorgemerkt_) return;
  vorgemerkt_ = true;
  // Posted with this page as context, so Qt drops the call if the page is destroyed first. If
  // commentsChanged and busyChanged fire in the same turn, the first posts the rebuild and the
  // second returns at the flag.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so that a change reported while aufbauen() runs can queue
        // another one.
        vorgemerkt_ = false;
        aufbauen();
      },
      Qt::QueuedConnection);
}

}  // namespace vqkit
