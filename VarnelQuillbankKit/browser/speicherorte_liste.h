#pragma once
// The root page of a browser with storage locations: one collapsible section
// with the storage root, the favourites and the trash.

#include <QPointer>
#include <QWidget>

#include "VarnelQuillbankKit/session/session_model.h"

class QListWidget;
class QToolButton;

namespace vqkit {


class BrowserZustand;

class SpeicherorteListe : public QWidget {
  Q_OBJECT
 public:
  // The section's state survives in the app's settings under this key.
  static QString offenSchluessel();

  SpeicherorteListe(SessionModel* session, BrowserZustand* zustand, QWidget* eltern = nullptr);
  bool offen() const { return offen_; }
  void setOffen(bool offen);
  QListWidget* liste() const { return liste_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPointer<SessionModel> session_;
  QPointer<BrowserZustand> zustand_;
  QToolButton* kopf_;
  QListWidget* liste_;
  bool offen_ = true;
};

}  // namespace vqkit
