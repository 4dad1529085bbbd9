#pragma once
// Sharing on this desktop. "Teilen …" opens a menu: for a local file
// "Im Dateimanager zeigen" (its folder), for a link "Link kopieren" and
// "Per E-Mail senden …".

#include <QDialog>
#include <QMenu>
#include <QUrl>

#include "platform/teilen/zwischenablage.h"

namespace vq::teilen {

QMenu* dateiMenue(const QUrl& datei, QWidget* eltern);
QMenu* linkMenue(const QUrl& link, const QString& name, QWidget* eltern);

// The share sheet of a local file: its name, "Teilen …" and "Schließen".
class TeilenBlatt : public QDialog {
  Q_OBJECT
 public:
  TeilenBlatt(const QUrl& datei, QWidget* eltern = nullptr);
};

}  // namespace vq::teilen
