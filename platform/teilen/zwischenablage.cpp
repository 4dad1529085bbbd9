/*
 * Builds mail links and fills the clipboard, using Qt's GUI classes but no widgets.
 */
#include "platform/teilen/zwischenablage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

namespace vq::teilen {

QUrl mailtoUrl(const QString& betreff, const QString& text) {
  QUrl url(QStringLiteral("mailto:"));
  QUrlQuery q;
  // Encoding each value first keeps its separators from splitting the query: "a&b" becomes "a%26b"
  // and stays one subject.
  const auto kodiert = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
  q.addQueryItem(QStringLiteral("subject"), kodiert(betreff));
  q.addQueryItem(QStringLiteral("body"), kodiert(text));
  url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

void textKopieren(const QString& text) {
  QClipboard* c = QGuiApplication::clipboard();
  c->clear();
  c->setText(text);
}

}  // namespace vq::teilen
