#pragma once
// The account sheet: who is signed in where, storage use, the app's version,
// the way to the signed-in devices and the sign-out behind a confirmation.

#include <QDialog>
#include <QWidget>
#include <optional>

#include "VarnelQuillbankKit/design/monogramm.h"

class QLabel;
class QStackedWidget;

namespace vqkit {

class SessionModel;

// "<version> (<build>)", each "?" when missing.
QString appVersionText(const std::optional<QString>& version, const std::optional<QString>& build);
// The same for this build.
QString appVersionText();

class KontoBlatt : public QDialog {
  Q_OBJECT
 public:
  explicit KontoBlatt(SessionModel* session, QWidget* eltern = nullptr);
  QStackedWidget* navigation() const { return stapel_; }
  // Pushes the list of signed-in devices.
  void geraeteZeigen();
  void zurueck();
  void abmeldenAnfragen();

 private:
  void aktualisieren();

  SessionModel* session_;
  QStackedWidget* stapel_;
  Monogramm* monogramm_;
  QLabel* name_;
  QLabel* email_;
  QLabel* fuss_;
};

}  // namespace vqkit
