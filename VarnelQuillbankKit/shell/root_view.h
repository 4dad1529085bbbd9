#pragma once
// The content of every window: the sign-in page while nobody is signed in,
// the main window otherwise (a new one per sign-in, a new sign-in page per
// sign-out, cross-faded), and the server's accent for everything below.

#include <QPointer>
#include <QStackedWidget>

namespace vqkit {

class SessionModel;

class RootView : public QStackedWidget {
  Q_OBJECT
 public:
  static constexpr int kUeberblendenMs = 350;

  explicit RootView(SessionModel& session, QWidget* parent = nullptr);

  // The page on display for each state (nothing while the other shows).
  QWidget* loginSeite() const { return login_; }
  QWidget* hauptSeite() const { return haupt_; }

  // The accent of the current scheme written to the shared look and the
  // application palette's Highlight, HighlightedText and Link.
  void akzentSetzen();

 private:
  void inhaltWechseln();

  SessionModel& session_;
  QPointer<QWidget> login_;
  QPointer<QWidget> haupt_;
};

}  // namespace vqkit
