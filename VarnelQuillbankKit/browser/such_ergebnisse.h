#pragma once
// The browser's search as the pages show it: the button that switches it
// on, the field, and the hits that replace a page's content while a text is
// entered.

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/browser/such_zustand.h"
#include "VarnelQuillbankKit/model/browser/treffer_model.h"
#include "VarnelQuillbankKit/model/browser/treffer_texte.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

class QLabel;
class QListView;
class QStackedLayout;

namespace vqkit {

class BrowserZustand;
class DateiHandlungen;
class OrdnerZeilenDelegate;

class SuchKnopf : public QToolButton {
  Q_OBJECT
 public:
  SuchKnopf(SuchZustand suche, QWidget* eltern = nullptr);
};

// The search field: shown while the search is on, focused while presented.
class SuchFeld : public QLineEdit {
  Q_OBJECT
 public:
  SuchFeld(SuchZustand suche, QWidget* eltern = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void abgleichen();
  SuchZustand suche_;
};

class SuchErgebnisse : public QWidget {
  Q_OBJECT
 public:
  SuchErgebnisse(SessionModel* session, SuchZustand suche, QWidget* eltern = nullptr);
  QListView* liste() const { return liste_; }
  QLabel* leer() const { return leer_; }
  QLabel* fuss() const { return fuss_; }
  // The controller whose running transfers the hits show as rings.
  void setHandlungen(DateiHandlungen* handlungen);

 signals:
  // A hit was clicked; a context menu was asked for on one.
  void aktiviert(const vqkit::SammelEintrag& eintrag);
  void kontextmenueAngefragt(const vqkit::SammelEintrag& eintrag, const QPoint& global);

 private:
  void abgleichen();
  QPointer<SessionModel> session_;
  SuchZustand suche_;
  TrefferModel* modell_;
  QListView* liste_;
  OrdnerZeilenDelegate* zeilen_;
  QLabel* leer_;
  QLabel* fuss_;
};

// A page's content, replaced by the hits while a search text is entered.
class MitSuche : public QWidget {
  Q_OBJECT
 public:
  // The hits' intents reach the owner through ergebnisse().
  MitSuche(SessionModel* session, SuchZustand suche, QWidget* inhalt, QWidget* eltern = nullptr);
  SuchErgebnisse* ergebnisse() const { return ergebnisse_; }

 private:
  QStackedLayout* stapel_;
  SuchErgebnisse* ergebnisse_;
};

}  // namespace vqkit
