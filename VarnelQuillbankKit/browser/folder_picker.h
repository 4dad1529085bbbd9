#pragma once
// The two choosers: a target folder for moving or copying (FolderPicker,
// with its own stack of ZielOrdnerSeite pages) and one tag (TagPicker).
// Both load quietly through the session and close after a choice.

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

#include "VarnelQuillbankKit/model/browser/ort.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vqkit {

// The storage root's name in titles.
QString wurzelName(const SessionModel* session);

// The picker's start path: the browser's breadcrumb up to the first
// excluded folder, without the root entry.
QList<OrdnerZiel> pickerVorbelegung(const Liste<varnelcore::Breadcrumb>& breadcrumb, const QSet<qint64>& ausgeschlossen);

class ZielOrdnerSeite : public QWidget {
  Q_OBJECT
 public:
  ZielOrdnerSeite(SessionModel* session, OrdnerZiel ziel, QSet<qint64> ausgeschlossen, QWidget* eltern = nullptr);
  const OrdnerZiel& ziel() const { return ziel_; }
  QListWidget* liste() const { return liste_; }
  QLabel* leer() const { return leer_; }
  const std::optional<std::vector<varnelcore::Folder>>& ordner() const { return ordner_; }
  // Loads the subfolders (each time the page is shown).
  void laden();
  // The new-folder alert; `anlegen` creates the folder named so.
  void neuerOrdnerFragen();
  void anlegen(const QString& name);

 signals:
  void geoeffnet(const vqkit::OrdnerZiel& ziel);
  void angelegt(const varnelcore::Folder& ordner);
  void geladen();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void zeigen();
  QPointer<SessionModel> session_;
  OrdnerZiel ziel_;
  QSet<qint64> ausgeschlossen_;
  std::optional<std::vector<varnelcore::Folder>> ordner_;
  QListWidget* liste_;
  QLabel* leer_;
};

class FolderPicker : public QDialog {
  Q_OBJECT
 public:
  FolderPicker(SessionModel* session, QString titel, QSet<qint64> ausgeschlossen, std::function<void(qint64)> onPick,
               QWidget* eltern = nullptr);
  const QList<OrdnerZiel>& pfad() const { return pfad_; }
  void setPfad(QList<OrdnerZiel> pfad);
  ZielOrdnerSeite* oben() const;
  QPushButton* bestaetigen() const { return bestaetigen_; }
  QPushButton* abbrechenKnopf() const { return abbrechen_; }
  void vorbelegen();
  void waehlen();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void abgleichen();
  QPointer<SessionModel> session_;
  QSet<qint64> ausgeschlossen_;
  std::function<void(qint64)> onPick_;
  QList<OrdnerZiel> pfad_;
  bool vorbelegt_ = false;
  QStackedWidget* stapel_;
  QList<ZielOrdnerSeite*> seiten_;  // root first
  QToolButton* zurueck_;
  QLabel* titel_;
  QPushButton* abbrechen_;
  QPushButton* bestaetigen_;
};

class TagPicker : public QDialog {
  Q_OBJECT
 public:
  TagPicker(SessionModel* session, std::function<void(qint64)> onPick, QWidget* eltern = nullptr);
  QListWidget* liste() const { return liste_; }
  QLabel* leer() const { return leer_; }

 protected:
  void showEvent(QShowEvent* e) override;

 signals:
  void geladen();

 private:
  QPointer<SessionModel> session_;
  std::function<void(qint64)> onPick_;
  QListWidget* liste_;
  QLabel* leer_;
};

}  // namespace vqkit
