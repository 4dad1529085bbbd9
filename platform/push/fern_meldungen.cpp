/*
 * Turns one environment variable into the outcome of a push registration: the request reads it
 * through testToken and emits one of two signals, with the token's bytes or with the reason.
 */
#include "platform/push/fern_meldungen.h"

#include <QTimer>
#include <algorithm>
#include <cctype>

namespace vqpush {

FernMeldungen& FernMeldungen::instanz() {
  static FernMeldungen* instanz = new FernMeldungen;  // lives as long as the process
  return *instanz;
}

void FernMeldungen::requestAuthorization(const std::function<void(bool, std::optional<QString>)>& completion) {
  if (completion) completion(true, std::nullopt);
}

std::optional<QByteArray> FernMeldungen::testToken(QString* grund) {
  const QByteArray text = qgetenv(kTestTokenEnv).trimmed();
  auto fehlt = [&](const QString& warum) -> std::optional<QByteArray> {
    if (grund) *grund = warum;
    return std::nullopt;
  };
  if (text.isEmpty())
    return fehlt(QStringLiteral("Auf diesem System gibt es keinen Dienst für Fernmeldungen."));
  // Two digits make one byte, so an odd count is refused: "0aff" gives two bytes, "0af" an error.
  // fromHex would silently skip invalid characters, so this must come first.
  const bool hex = text.size() % 2 == 0 &&
                   std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hex) return fehlt(QStringLiteral("VQ_PUSH_TEST_TOKEN ist keine Folge von Hex-Ziffern."));
  return QByteArray::fromHex(text);
}

void FernMeldungen::registerForRemoteNotifications() {
  // Deferred so the caller can still connect to the signals after this call.
  QTimer::singleShot(0, this, [this] {
    QString grund;
    if (auto token = testToken(&grund))
      emit didRegister(*token);
    else
      emit didFail(grund);
  });
}

}  // namespace vqpush
