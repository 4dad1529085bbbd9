/*
 * Builds the log category once on first use; the static name keeps alive the bytes that
 * QLoggingCategory points to.
 */
#include "extension/extension_logger.h"

#include <QByteArray>

#include "VarnelCore/settings.h"

namespace vqext {

const QLoggingCategory& extensionLogger() {
  static const QByteArray name = QByteArray::fromStdString(varnelcore::settings::bundleIdentifier() + ".Extension");
  static const QLoggingCategory category(name.constData(), QtInfoMsg);
  return category;
}

}  // namespace vqext
