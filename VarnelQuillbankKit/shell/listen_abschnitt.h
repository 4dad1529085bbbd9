#pragma once
// The sections that are plain lists (shared by me, devices, trash): rows
// painted by the section, a footer, an empty state, the rows' menus and a
// confirmation before a destructive step.

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/shell/menue_aktion.h"

class QLabel;
class QListView;
class QPainter;

namespace vqkit {

class SessionModel;
class LeerZustand;

// A plain list whose rows a function paints; a footer and an empty state.
class ListenAbschnitt : public QWidget {
  Q_OBJECT
 public:
  QListView* liste() const { return liste_; }
  QLabel* fuss() const { return fuss_; }
  LeerZustand* leerZustand() const { return leer_; }
  // The menu a row offers (tests call it instead of a popup).
  virtual QList<MenueAktion> menue(int zeile) = 0;
  virtual int zeilen() const = 0;
  virtual void laden() = 0;
  // The confirmation open now, if any.
  QMessageBox* bestaetigung() const { return frage_; }

 protected:
  ListenAbschnitt(SessionModel* session, LeerZustand* leer, QWidget* eltern);
  virtual void zeichne(QPainter& p, const QRect& rahmen, int zeile) = 0;
  virtual int zeilenHoehe() const;
  virtual bool leer() const = 0;
  // The full texts of a row, for its tooltip (rows show one elided line).
  virtual QString tooltip(int zeile) const = 0;
  // What a screen reader reads for a row: by default its tooltip's lines.
  virtual QString zugangsText(int zeile) const;
  virtual std::optional<QString> fussText() const = 0;
  // Call on every change of the list (resets the rows).
  void neuZeigen();
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Asks with "Abbrechen" as default; `ja` runs on the destructive button.
  void fragen(const QString& titel, const QString& nachricht, const QString& knopf, std::function<void()> ja,
              std::function<void()> ende);

  SessionModel* session_;
  QListView* liste_;
  QLabel* fuss_;
  LeerZustand* leer_;
  QPointer<QMessageBox> frage_;

 private:
  class Modell;
  class Delegat;
  Modell* modell_;
};

}  // namespace vqkit
