/*
 * Keeps the running transfers of a browsing area in laufend_, keyed by file id, and announces
 * changes by signal. Opening a file records it at 0 and asks a listener to fetch it; progress then
 * comes in through setzeAnteil, and beenden takes the entry out.
 */
#include "VarnelQuillbankKit/browser/datei_handlungen.h"

#include <QPointer>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

DateiHandlungen::DateiHandlungen(QObject* eltern) : QObject(eltern) {}

// The search starts with the widget itself, so a host passed in finds its own controller.
DateiHandlungen* DateiHandlungen::naechste(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* b = qobject_cast<const DateiBedienung*>(w)) return b->handlungen();
  return nullptr;
}

std::optional<double> DateiHandlungen::anteil(qint64 fileId) const {
  const auto it = laufend_.constFind(fileId);
  if (it == laufend_.constEnd()) return std::nullopt;
  return it->anteil;
}

void DateiHandlungen::setzeAnteil(qint64 fileId, const QString& name, double anteil) {
  const Uebertragung neu{fileId, name, anteil};
  auto it = laufend_.find(fileId);
  // An unchanged value emits nothing, which spares listeners repeated updates.
  if (it != laufend_.end() && *it == neu) return;
  laufend_.insert(fileId, neu);
  emit laufendGeaendert(fileId);
}

void DateiHandlungen::beenden(qint64 fileId) {
  if (laufend_.remove(fileId)) emit laufendGeaendert(fileId);
}

void DateiHandlungen::oeffnen(const varnelcore::FileItem& datei, Fertig dann) {
  if (laufend_.contains(datei.id)) return;
  zuletzt_ = datei.id;
  // Recorded before the signal, so a second click during the request finds the entry and returns.
  setzeAnteil(datei.id, QString::fromStdString(datei.name), 0);
  emit oeffnenAngefragt(datei, std::move(dann));
}

DateiHandlungen::Fertig DateiHandlungen::vorschauZeigen() {
  // The download may finish after the controller is gone; the QPointer then turns the completion
  // into a no-op.
  return [self = QPointer<DateiHandlungen>(this)](const QString& datei) {
    if (self) emit self->vorschauAngefragt(datei);
  };
}

DateiBedienung::DateiBedienung(QWidget* eltern) : DateiBedienung(nullptr, eltern) {}

DateiBedienung::DateiBedienung(SessionModel* session, QWidget* eltern)
    : QWidget(eltern), session_(session), handlungen_(new DateiHandlungen(this)) {
  setObjectName(QStringLiteral("DateiBedienung"));
}

void DateiBedienung::setInhalt(QWidget* inhalt) {
  auto* spalte = qobject_cast<QVBoxLayout*>(layout());
  if (!spalte) {
    spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(0);
  }
  spalte->addWidget(inhalt);
}

}  // namespace vqkit
