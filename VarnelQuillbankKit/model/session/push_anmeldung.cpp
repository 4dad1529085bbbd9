// Push registration: the token of this run and its registration at the server.
#include "VarnelQuillbankKit/model/session/push_anmeldung.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include "VarnelCore/apns_environment.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "platform/push/fern_meldungen.h"

Q_LOGGING_CATEGORY(vqPushLog, "de.varnel.quillbank.Push")

namespace vqkit {

// Handed out by reference: didRegister writes the token through it, and registerPush reads it from
// there.
std::optional<QString>& PushAnmeldung::token() {
  static std::optional<QString> t;
  return t;
}

std::function<void(const QString&)>& PushAnmeldung::callback() {
  static std::function<void(const QString&)> c;
  return c;
}

void PushAnmeldung::requestAuthorization() {
  auto& fern = vqpush::FernMeldungen::instanz();
  // The registration is queued to the thread of fern, so it does not depend on the thread or call
  // stack in which the answer to the permission request arrives.
  fern.requestAuthorization([&fern](bool, std::optional<QString>) {
    QMetaObject::invokeMethod(
        &fern, [&fern] { fern.registerForRemoteNotifications(); }, Qt::QueuedConnection);
  });
}

QStringList PushAnmeldung::formatDeviceToken(const QByteArray& bytes) {
  QStringList teile;
  teile.reserve(bytes.size());
  // Without the cast a byte such as 0xAB could be sign-extended where char is signed and print as
  // "ffffffab" instead of "ab".
  for (char b : bytes) teile.append(QString::asprintf("%02x", static_cast<unsigned char>(b)));
  return teile;
}

// The token is stored before the callback runs, so a callback that ends in registerPush already
// finds it. With no callback set, the token still waits for a later registration.
void PushAnmeldung::didRegister(const QByteArray& bytes) {
  token() = formatDeviceToken(bytes).join(QString());
  if (callback()) callback()(*token());
}

void PushAnmeldung::didFail(const QString& beschreibung) {
  qCWarning(vqPushLog).noquote() << QStringLiteral("Push: keine Anmeldung möglich — ") + beschreibung;
}

QString PushAnmeldung::geraeteName() { return SessionModel::geraeteName(); }

// Needs a sign-in and a token, which can arrive in either order; a call made before both are there
// does nothing. The job holds its own copies and a share of the client, so it does not touch the
// session.
void SessionModel::registerPush() {
  if (!d_->isLoggedIn_ || !d_->client_) return;
  const auto t = PushAnmeldung::token();
  if (!t) return;
  starteJob(d_->pool_, Vorrang::hintergrund,
            [c = d_->client_, t = t->toStdString(), plattform = varnelcore::ApnsEnvironment::plattform(),
             name = PushAnmeldung::geraeteName().toStdString()] {
              try {
                c->pushRegister(t, plattform, name);
              } catch (...) {
                // Dropped: the next sign-in or token delivery tries again.
              }
            });
}

}  // namespace vqkit
