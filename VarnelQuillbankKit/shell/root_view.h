#pragma once
// The content of every window: the login page while nobody is signed in,
// the main page otherwise, with the server's accent colour.

#include <QStackedWidget>

namespace vqkit {

class SessionModel;

class RootView : public QStackedWidget {
  Q_OBJECT
 public:
  explicit RootView(SessionModel& session, QWidget* parent = nullptr);

  QWidget* loginSeite() const { return login_; }
  QWidget* hauptSeite() const { return haupt_; }

 private:
  void zeigen();
  void akzent();

  SessionModel& session_;
  QWidget* login_;
  QWidget* haupt_;
};

}  // namespace vqkit
