/*
 * Prepares outside text for display: names are made visible and wrapped in isolating characters,
 * tool tips become escaped rich text that can wrap.
 */
#include "VarnelQuillbankKit/model/basis/zitat.h"

#include "VarnelCore/sichtbarer_name.h"

#include <QTextDocument>

namespace vqkit {

QString isoliert(const QString& name) { return QChar(0x2068) + varnelcore::sichtbarerName(name) + QChar(0x2069); }

QString zitat(const QString& name) { return QStringLiteral("„") + isoliert(name) + QStringLiteral("“"); }

QString tipText(const QString& text) {
  // Even an empty text would be converted to paragraph tags, giving a tip with nothing in it.
  if (text.isEmpty()) return text;
  return Qt::convertFromPlainText(varnelcore::sichtbarerName(text), Qt::WhiteSpaceNormal);
}

}  // namespace vqkit
