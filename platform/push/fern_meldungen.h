#pragma once
// Remote notifications for the app. This desktop has no push service of the
// kind the server sends to, so the layer answers the way such a service
// would when it cannot help: permission is granted at once (there is no
// per-app permission here) and the registration fails with a clear
// description. VQ_PUSH_TEST_TOKEN (hex) makes the registration deliver that
// token instead, for tests and demos of the server side.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace vqpush {

inline constexpr const char* kTestTokenEnv = "VQ_PUSH_TEST_TOKEN";

class FernMeldungen : public QObject {
  Q_OBJECT

 public:
  // The one instance of the process; lives on the GUI thread.
  static FernMeldungen& instanz();

  // Asks for permission to alert, play sounds and badge; the completion runs
  // at once with (granted, error).
  void requestAuthorization(const std::function<void(bool, std::optional<QString>)>& completion);

  // Answers later, from the event loop, with didRegister or didFail.
  void registerForRemoteNotifications();

  // The token of VQ_PUSH_TEST_TOKEN, or the reason why there is none.
  static std::optional<QByteArray> testToken(QString* grund = nullptr);

 signals:
  void didRegister(QByteArray token);
  void didFail(QString beschreibung);
};

}  // namespace vqpush
