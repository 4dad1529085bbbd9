#pragma once
// The detail sheet of one file or folder: a 560 × 660 dialog with its own
// page stack. The root "Infos" shows the header with the action row, the
// error section, the information rows, the tags, the links to the pages
// and, for a file, the technical details; the pages (versions, comments,
// sharing and links, tags, activity) are pushed above it. "Fertig" on any
// page closes the whole sheet, Escape does so on the root.
//
// The sheet makes its detail model once, when it is built, and starts the
// item's loads side by side. It belongs to the signed-in window (its
// parent), so a sign-out closes it.

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/detail/unterseite.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace vqkit {

class DetailModel;
class SessionModel;
class Aktionsknopf;
class AktionsknopfInhalt;

class FileDetailView : public QDialog {
  Q_OBJECT
 public:
  FileDetailView(SessionModel* session, varnelcore::FileItem datei, std::optional<Unterseite> start = std::nullopt,
                 QWidget* eltern = nullptr);
  FileDetailView(SessionModel* session, varnelcore::Folder ordner, std::optional<Unterseite> start = std::nullopt,
                 QWidget* eltern = nullptr);
  ~FileDetailView() override;

  const std::shared_ptr<DetailModel>& model() const { return model_; }
  bool keineSitzung() const { return keineSitzung_; }
  bool favorit() const { return favorit_; }
  // Shows the star as set or not (after a toggle: the server's state).
  void favoritZeigen(bool favorit);
  // The current version as the sheet shows it (moves after a restore).
  std::optional<qint64> aktuelleFassung() const { return aktuelle_; }
  // The pages above the root, bottom first.
  std::vector<Unterseite> unterseiten() const;
  QWidget* oberstesBlatt() const;

  void seiteOeffnen(Unterseite seite);
  // Pushes any page widget (the link options) above the current one.
  void blattZeigen(QWidget* blatt, const QString& titel);
  void zurueck();
  // Offers a local file in the file-move dialog; the chosen place gets a copy.
  void ablegen(const QString& lokaleDatei);
  // After a restore: with the version list read after it the newest version
  // is the current one; without, no version is marked until a list is read.
  void fassungWiederhergestellt(bool listeGelesen);
  // "Sichern": the current version through the session's download (with
  // progress); while it runs the button cancels it.
  void sichern();
  bool sichertGerade() const { return sichernAbbruch_ != nullptr; }
  // Puts the link on the clipboard and posts "Link kopiert.".
  void linkKopieren(const varnelcore::PublicLink& link);

 signals:
  void ablegenAngeboten(const QString& lokaleDatei);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  FileDetailView(SessionModel* session, std::optional<varnelcore::FileItem> datei,
                 std::optional<varnelcore::Folder> ordner, std::optional<Unterseite> start, QWidget* eltern);
  void starten();
  void wurzelAufbauen();
  void wurzelFuellen();
  QWidget* kopf();
  QWidget* aktionsReihe();
  void sperrKnopfAktualisieren();
  QWidget* seitenBlatt(Unterseite seite);
  // The page under a bar with "‹ Zurück" (not on the root), the title and
  // "Fertig"; `arbeit`: with the bar that shows while the model's calls run.
  QWidget* mitLeiste(QWidget* inhalt, const QString& titel, bool wurzel, bool arbeit);
  void favoritUmschalten();
  QCoro::Task<> sichernLauf(std::shared_ptr<std::atomic<bool>> abbruch);
  void sichernZeigen(std::optional<double> anteil);

  QPointer<SessionModel> session_;
  std::optional<varnelcore::FileItem> datei_;
  std::optional<varnelcore::Folder> ordner_;
  std::shared_ptr<DetailModel> model_;
  bool keineSitzung_ = false;
  bool favorit_ = false;
  std::optional<qint64> aktuelle_;
  QStackedWidget* stapel_ = nullptr;
  std::vector<std::pair<QWidget*, std::optional<Unterseite>>> blaetter_;
  QVBoxLayout* wurzelInhalt_ = nullptr;  // the sections that follow the model
  QWidget* wurzelFlaeche_ = nullptr;
  Aktionsknopf* favoritKnopf_ = nullptr;
  Aktionsknopf* sperrKnopf_ = nullptr;
  AktionsknopfInhalt* teilenKnopf_ = nullptr;
  Aktionsknopf* sichernKnopf_ = nullptr;
  QProgressBar* sichernFortschritt_ = nullptr;
  std::shared_ptr<std::atomic<bool>> sichernAbbruch_;  // set while "Sichern" runs
  bool markeOffen_ = false;  // restored, but the current version is not known
  bool technischOffen_ = false;
  bool fuellenAngesetzt_ = false;  // a redraw of the root is queued
};

// The one way the browser opens the sheet: on the item, optionally on a
// page, as a child of `fenster`; it deletes itself when closed.
FileDetailView* detailZeigen(SessionModel* session, const varnelcore::FileItem& datei, QWidget* fenster,
                             std::optional<Unterseite> start = std::nullopt);
FileDetailView* detailZeigen(SessionModel* session, const varnelcore::Folder& ordner, QWidget* fenster,
                             std::optional<Unterseite> start = std::nullopt);

// "Link teilen …": the desktop's share menu for the link ("Link kopieren",
// "Per E-Mail senden …" with the item's name as subject), below the anchor.
void linkTeilen(const QString& url, const QString& name, QWidget* anker);

}  // namespace vqkit
