#pragma once
// The device token for remote notifications of this app run, and the
// callback that hands a new token to the session. GUI thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vqkit {

class PushAnmeldung {
 public:
  PushAnmeldung() = delete;

  // The token of this run as lowercase hex; nothing until one arrived.
  static std::optional<QString>& token();
  // Called with the token text whenever a token arrives.
  static std::function<void(const QString&)>& callback();

  // Asks for permission, then (whatever the answer) registers for remote
  // notifications; the answer comes through didRegister or didFail.
  static void requestAuthorization();
  // One "%02x" text per byte, in order.
  static QStringList formatDeviceToken(const QByteArray& bytes);
  static void didRegister(const QByteArray& bytes);
  // Logs "Push: keine Anmeldung möglich — " and the description.
  static void didFail(const QString& beschreibung);
  // The device name sent with the registration.
  static QString geraeteName();
};

}  // namespace vqkit
