#include "VarnelQuillbankKit/browser/datei_handlungen.h"

#include <QPointer>

namespace vqkit {

DateiHandlungen::DateiHandlungen(QObject* eltern) : QObject(eltern) {}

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
  setzeAnteil(datei.id, QString::fromStdString(datei.name), 0);
  emit oeffnenAngefragt(datei, std::move(dann));
}

DateiHandlungen::Fertig DateiHandlungen::vorschauZeigen() {
  return [self = QPointer<DateiHandlungen>(this)](const QString& datei) {
    if (self) emit self->vorschauAngefragt(datei);
  };
}

DateiBedienung::DateiBedienung(QWidget* eltern) : QWidget(eltern), handlungen_(new DateiHandlungen(this)) {}

}  // namespace vqkit
