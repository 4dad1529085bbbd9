#pragma once
// The account sheet: who is signed in where, storage use, the app's version,
// the way to the signed-in devices and the sign-out behind a confirmation.

#include <QDialog>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;

namespace vqkit {

class SessionModel;

// First character of the first and of the last word, upper-cased; nothing
// for a name without words (split at any whitespace, line breaks included).
std::optional<QString> initialen(const std::optional<QString>& name);
// "<version> (<build>)", each "?" when missing.
QString appVersionText(const std::optional<QString>& version, const std::optional<QString>& build);
// The same for this build.
QString appVersionText();

// The round initials avatar in the accent colour.
class Monogramm : public QWidget {
  Q_OBJECT
 public:
  Monogramm(std::optional<QString> name, int kante, QWidget* eltern = nullptr);
  void setName(std::optional<QString> name);
  QSize sizeHint() const override { return {kante_, kante_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QString> name_;
  int kante_;
};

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
