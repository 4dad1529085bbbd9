#pragma once
// Sharing on this desktop. "Teilen …" opens a menu: for a local file
// "Im Dateimanager zeigen" (its folder), for a link "Link kopieren" and
// "Per E-Mail senden …".

#include <QDialog>
#include <QMenu>
#include <QUrl>

namespace vq::teilen {

// "mailto:?subject=<name>&body=<url>", both percent-encoded.
QUrl mailtoUrl(const QString& betreff, const QString& text);
// Puts the text on the clipboard (cleared first).
void textKopieren(const QString& text);

QMenu* dateiMenue(const QUrl& datei, QWidget* eltern);
QMenu* linkMenue(const QUrl& link, const QString& name, QWidget* eltern);

// The share sheet of a local file: its name, "Teilen …" and "Schließen".
class TeilenBlatt : public QDialog {
  Q_OBJECT
 public:
  TeilenBlatt(const QUrl& datei, QWidget* eltern = nullptr);
};

}  // namespace vq::teilen
