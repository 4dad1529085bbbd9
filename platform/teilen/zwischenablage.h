#pragma once
// The widget-free half of sharing: the clipboard and mail links.

#include <QString>
#include <QUrl>

namespace vq::teilen {

// "mailto:?subject=<name>&body=<url>", both percent-encoded.
QUrl mailtoUrl(const QString& betreff, const QString& text);
// Puts the text on the clipboard (cleared first).
void textKopieren(const QString& text);

}  // namespace vq::teilen
