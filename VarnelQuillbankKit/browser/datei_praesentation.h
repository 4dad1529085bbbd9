#pragma once
// What a DateiBedienung shows for its controller: the preview, the detail
// sheet, the share sheet, the folder picker, the rename dialog, the file
// mover, the transfer overlay (LadeHinweis) and the session's notices.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"

class QLabel;
class QToolButton;
class QFileDialog;

namespace vqkit {

class LadeRing;
class HinweisUeberlagerung;

// "Wird geladen … 50 %" and " · n weitere".
QString ladeStatusZeile(double anteil, int weitere);

// The name the file mover suggests: the last component of the server's name.
QString ablageVorschlag(const QString& serverName);

// The overlay of the transfer the controller shows last.
class LadeHinweis : public QWidget {
  Q_OBJECT
 public:
  explicit LadeHinweis(QWidget* eltern = nullptr);
  void zeigen(const Uebertragung& lauf, int weitere);
  // The transfer ended: hidden, and the next one fades in again.
  void beenden();
  QLabel* name() const { return name_; }
  QLabel* status() const { return status_; }
  QToolButton* abbrechenKnopf() const { return abbrechen_; }
  LadeRing* ring() const { return ring_; }
  // Faded in after a quarter second; a shorter transfer is never seen.
  bool sichtbar() const { return sichtbar_; }

 signals:
  void abbrechen();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  LadeRing* ring_;
  QLabel* name_;
  QLabel* status_;
  QToolButton* abbrechen_;
  QTimer einblenden_;
  bool sichtbar_ = false;
};

class DateiPraesentation : public QObject {
  Q_OBJECT
 public:
  DateiPraesentation(QWidget* wirt, SessionModel* session, DateiHandlungen* h);
  LadeHinweis* ladeHinweis() const { return ladeHinweis_; }
  // Places the overlays at the host's bottom edge.
  void anordnen();
  // The height at the bottom of the host that the page footer takes.
  int fussFrei() const;
  // The windows shown now (tests reach them by objectName as well).
  QWidget* offen() const { return offen_; }

 private:
  void ladeAbgleichen();
  void vorschauZeigen();
  void infoZeigen();
  void teilenZeigen();
  void zielwahlZeigen();
  void umbenennenZeigen();
  void ablegenZeigen();
  void merke(QWidget* w);

  QWidget* wirt_;
  QPointer<SessionModel> session_;
  QPointer<DateiHandlungen> h_;
  LadeHinweis* ladeHinweis_;
  HinweisUeberlagerung* hinweise_ = nullptr;
  QPointer<QWidget> offen_;
  std::optional<qint64> gezeigt_;
};

}  // namespace vqkit
