#pragma once
// The app: the one session of the process, its windows, the push delegate
// and the reaction to a change of the signed-in flag (push registration and
// the file-provider domain of the server).

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <memory>

#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// Hands the push layer's answers to PushAnmeldung, from the event loop.
class PushDelegierter : public QObject {
  Q_OBJECT
 public:
  explicit PushDelegierter(QObject* parent = nullptr);
};

class VarnelQuillbankApp : public QObject {
  Q_OBJECT

 public:
  // The default window size.
  static constexpr int kBreite = 1000;
  static constexpr int kHoehe = 700;
  // The display name of the registered file-provider domain.
  static constexpr const char* kDomainAnzeigeName = "VARNEL Quillbank";

  explicit VarnelQuillbankApp(SessionUmgebung umgebung = {}, QObject* parent = nullptr);
  ~VarnelQuillbankApp() override;

  // The one session, made on first use (its constructor restores the last
  // sign-in before anyone reads the flag).
  SessionModel& session();
  // A new window over the one session (not shown yet).
  QMainWindow* fensterOeffnen();
  // The content of every window: the root view over the session.
  QWidget* fensterInhalt(QWidget* parent);
  const QList<QPointer<QMainWindow>>& fenster() const { return fenster_; }

  // The reaction to a change of the signed-in flag; runs once per change
  // (not per window) and never for the value found at start.
  void anmeldestandGeaendert(bool angemeldet);

 signals:
  // The domain work of a reaction has finished (for tests and logs).
  void domainArbeitFertig();

 private:
  void sessionErzeugen();
  QCoro::Task<> domainEinrichtenFuer(QString baseURL);
  QCoro::Task<> domainEntfernenFuer(QString baseURL);

  SessionUmgebung umgebung_;
  std::unique_ptr<SessionModel> session_;
  PushDelegierter pushDelegierter_;
  QList<QPointer<QMainWindow>> fenster_;
  // Signed in at start from the keychain and not confirmed yet.
  bool wiederhergestellt_ = false;
};

}  // namespace vqkit
