#include "VarnelQuillbankKit/browser/speicherorte_liste.h"

#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/browser/browser_zustand.h"
#include "VarnelQuillbankKit/browser/picker.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

QString SpeicherorteListe::offenSchluessel() { return QStringLiteral("speicherorteOffen"); }

SpeicherorteListe::SpeicherorteListe(SessionModel* session, BrowserZustand* zustand, QWidget* eltern)
    : QWidget(eltern), session_(session), zustand_(zustand), kopf_(new QToolButton(this)), liste_(new QListWidget(this)) {
  setObjectName(QStringLiteral("SpeicherorteListe"));
  auto* spalte = new QVBoxLayout(this);
  auto* titel = new QLabel(QStringLiteral("Durchsuchen"), this);
  QFont f = titel->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.6);
  titel->setFont(f);
  spalte->addWidget(titel);
  kopf_->setObjectName(QStringLiteral("SpeicherorteKopf"));
  kopf_->setText(QStringLiteral("Speicherorte"));
  kopf_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  kopf_->setAutoRaise(true);
  kopf_->setCheckable(true);
  QFont k = kopf_->font();
  k.setBold(true);
  kopf_->setFont(k);
  spalte->addWidget(kopf_);
  liste_->setObjectName(QStringLiteral("Speicherorte"));
  liste_->setFrameShape(QFrame::NoFrame);
  const QString wurzel = wurzelName(session);
  liste_->addItem(wurzel);
  liste_->addItem(QStringLiteral("Favoriten"));
  liste_->addItem(QStringLiteral("Zuletzt gelöscht"));
  spalte->addWidget(liste_, 1);
  connect(liste_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!zustand_) return;
    switch (liste_->row(item)) {
      case 0: zustand_->oeffnen(Ort::ordner({0, QString()})); break;
      case 1: zustand_->oeffnen(Ort::favoriten()); break;
      case 2: zustand_->oeffnen(Ort::papierkorb()); break;
      default: break;
    }
  });
  connect(kopf_, &QToolButton::toggled, this, &SpeicherorteListe::setOffen);
  const QVariant gespeichert = QSettings().value(offenSchluessel());
  offen_ = !gespeichert.isValid() || gespeichert.toBool();
  kopf_->setChecked(offen_);
  kopf_->setArrowType(offen_ ? Qt::DownArrow : Qt::RightArrow);
  liste_->setVisible(offen_);
}

void SpeicherorteListe::setOffen(bool offen) {
  kopf_->setChecked(offen);
  kopf_->setArrowType(offen ? Qt::DownArrow : Qt::RightArrow);
  liste_->setVisible(offen);
  if (offen == offen_) return;
  offen_ = offen;
  QSettings().setValue(offenSchluessel(), offen);
}

void SpeicherorteListe::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (zustand_) zustand_->seiteSichtbar(std::nullopt);
}

}  // namespace vqkit
