/*
 * Ties a controller and its presentation to one host widget, passes the session on and repeats the
 * overlay's layout whenever the host is shown or resized.
 */
#include "VarnelQuillbankKit/browser/datei_bedienung.h"

#include <QVBoxLayout>

#include "VarnelQuillbankKit/browser/datei_praesentation.h"

namespace vqkit {

DateiBedienung::DateiBedienung(SessionModel* session, QWidget* eltern)
    : QWidget(eltern), session_(session), handlungen_(new DateiHandlungen(this)), praesentation_(nullptr) {
  setObjectName(QStringLiteral("DateiBedienung"));
  handlungen_->setSession(session);
  // Made only now because it takes handlungen_, which has its session by this point.
  praesentation_ = new DateiPraesentation(this, session, handlungen_);
}

DateiBedienung::~DateiBedienung() = default;

void DateiBedienung::setInhalt(QWidget* inhalt) {
  // The layout is reused, so a second content goes below the first.
  auto* spalte = qobject_cast<QVBoxLayout*>(layout());
  if (!spalte) {
    spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);
  }
  spalte->addWidget(inhalt);
}

void DateiBedienung::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Skipped once the session is gone.
  if (session_) handlungen_->setSession(session_);
  praesentation_->anordnen();
}

void DateiBedienung::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  praesentation_->anordnen();
}

}  // namespace vqkit
