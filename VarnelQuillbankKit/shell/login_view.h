#pragma once
// The sign-in page: the server step while no server is known, then e-mail,
// password and (when wanted) a code, with the phone approval laid over the
// credentials while the server waits for it. Every decision about the
// sign-in belongs to the session; the page holds only what is being typed.

#include <QFrame>
#include <QPointer>
#include <QScrollArea>

#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QGridLayout;
class QVBoxLayout;

namespace vqkit {

class SessionModel;
class FehlerBanner;
class Hauptknopf;
class Drehkreis;

class MarkenLogo;
class AppSymbol;

// Leading and trailing blanks (Unicode space separators and tabs, not line
// breaks) removed.
QString ohneLeerraum(const QString& text);
// Exactly six characters, each a numeric character of any script.
bool istSechsstelligerCode(const QString& text);
// The server address as shown: every "https://" removed, then every "http://".
QString serverZeile(const QString& baseURL);

// A rounded card on the control background holding fields and dividers.
class FeldKarte : public QFrame {
  Q_OBJECT
 public:
  explicit FeldKarte(QWidget* eltern = nullptr);
  void hinzufuegen(QWidget* feld);  // with a divider before every field but the first
  void trennerVor(QWidget* feld, bool sichtbar);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVBoxLayout* spalte_;
};

// A main button whose title gives way to a spinner in the accent's text
// colour while the session is busy.
class BeschaeftigtKnopf;

class LoginView : public QScrollArea {
  Q_OBJECT
 public:
  enum class Feld { server, email, passwort, code };

  explicit LoginView(SessionModel* session, QWidget* eltern = nullptr);

  void weiter();
  void anmelden();
  void handyNutzen();
  void anderenServerWaehlen();

  bool brauchtCode() const { return brauchtCode_; }
  FreigabeAnsicht* freigabeAnsicht() const { return freigabe_; }

 private:
  void aktualisieren();
  void stufeGezeigt();
  void fokus(Feld f);

  SessionModel* session_;
  bool brauchtCode_ = false;
  bool credentialsGezeigt_ = false;
  QString letzteFreigabe_;
  QWidget* inhalt_;
  QWidget* bildServer_;
  MarkenLogo* logo_ = nullptr;
  QLabel* titel_;
  QLabel* untertitel_;
  FehlerBanner* banner_;
  QWidget* serverStufe_;
  QLineEdit* server_;
  BeschaeftigtKnopf* weiter_;
  QWidget* anmeldeStufe_;
  QGridLayout* anmeldeStapel_;
  QWidget* formular_;
  QLineEdit* email_;
  QLineEdit* passwort_;
  QLineEdit* code_;
  FeldKarte* karte_;
  QLabel* codeHinweis_;
  QPushButton* handy_;
  BeschaeftigtKnopf* anmelden_;
  QPushButton* andererServer_;
  QPointer<FreigabeAnsicht> freigabe_;
};

}  // namespace vqkit
