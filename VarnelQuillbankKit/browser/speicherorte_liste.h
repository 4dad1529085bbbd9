#pragma once
// The root page of a browser with storage locations: one collapsible section
// with the storage root, the favourites and the trash, the browser's search,
// and the account button that asks for the account sheet. Showing the list
// refreshes the storage quota.

#include <QPointer>
#include <QWidget>

#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

class QListWidget;
class QPushButton;
class QToolButton;

namespace vqkit {

class Monogramm;

class BrowserZustand;
class DateiHandlungen;

class SpeicherorteListe : public QWidget {
  Q_OBJECT
 public:
  // The section's state survives in the app's settings under this key.
  static QString offenSchluessel();

  // handlungen: the browsing area's controller, whose transfers the search
  // hits show; opening a hit and its menu go to the owner as intents.
  SpeicherorteListe(SessionModel* session, BrowserZustand* zustand, DateiHandlungen* handlungen,
                    QWidget* eltern = nullptr);
  bool offen() const { return offen_; }
  void setOffen(bool offen);
  QListWidget* liste() const { return liste_; }
  QPushButton* kontoKnopf() const { return kontoKnopf_; }

 signals:
  void kontoAngefragt();
  // A search hit to open; a context menu asked for on one.
  void aktiviert(const vqkit::SammelEintrag& eintrag);
  void kontextmenueAngefragt(const vqkit::SammelEintrag& eintrag, const QPoint& global);

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void ortOeffnen(int zeile);
  QPointer<SessionModel> session_;
  QPointer<BrowserZustand> zustand_;
  QToolButton* kopf_;
  QListWidget* liste_;
  QPushButton* kontoKnopf_;
  Monogramm* monogramm_;
  bool offen_ = true;
};

}  // namespace vqkit
