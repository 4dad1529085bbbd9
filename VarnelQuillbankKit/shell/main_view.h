#pragma once
// The main window while signed in: the sidebar with the sections, the
// storage gauge and the account menu, and the detail column with the
// selected section's view under the file-action controller and the error
// banner.

#include <QPointer>
#include <QSplitter>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/model/shell/seitenleiste_model.h"

class QLabel;
class QListView;
class QMessageBox;
class QToolButton;
class QMenu;

namespace vqkit {

class SessionModel;
class DateiBedienung;
class FehlerBanner;
class SpeicherAnzeige;

// The plain lines of the account menu: name and e-mail once the own record
// is known, then the server address without its scheme.
QStringList kontoZeilen(const std::optional<varnelcore::User>& ich, const QString& baseURL);

// The sign-out confirmation, opened without blocking; "Abbrechen" is the
// default. `abmelden` runs on "Abmelden".
QMessageBox* abmeldenFragen(QWidget* eltern, std::function<void()> abmelden);
inline constexpr const char* kAbmeldenHinweis =
    "Dieses Gerät wird am Server abgemeldet. Zum Weiterarbeiten meldest du dich neu an.";

// Refreshes quota and own account record (sidebar and account page).
void kontoLaden(SessionModel* session);

class Seitenleiste : public QWidget {
  Q_OBJECT
 public:
  explicit Seitenleiste(SessionModel* session, QWidget* eltern = nullptr);
  void setAbschnitt(std::optional<AppSection> a);
  QListView* liste() const { return liste_; }
  QToolButton* kontoKnopf() const { return konto_; }
  QMenu* kontoMenue() const { return menue_; }
  SeitenleisteModel* modell() const { return modell_; }
  // Opens the sign-out confirmation (the menu's "Abmelden").
  QMessageBox* abmeldenAnfragen();

 signals:
  void abschnittGewaehlt(std::optional<vqkit::AppSection> a);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void menueFuellen();

  SessionModel* session_;
  SeitenleisteModel* modell_;
  ZeilenView* liste_;
  QToolButton* konto_;
  QMenu* menue_;
  SpeicherAnzeige* speicher_;
  bool geladen_ = false;
  bool setzt_ = false;
};

class MacHaupt : public QSplitter {
  Q_OBJECT
 public:
  explicit MacHaupt(SessionModel* session, QWidget* eltern = nullptr);

  std::optional<AppSection> section() const { return section_; }
  std::optional<qint64> sprung() const { return sprung_; }
  // Section and jump target in one step: the browser is made with the jump.
  void ordnerOeffnen(qint64 id);
  void setSection(std::optional<AppSection> a);
  Seitenleiste* seitenleiste() const { return leiste_; }
  QWidget* abschnittsAnsicht() const { return ansicht_; }
  DateiBedienung* detail() const { return detail_; }
  FehlerBanner* fehlerBanner() const { return banner_; }
  // The navigation title over the section's view (hidden where the view
  // titles itself: the files and the trash).
  QLabel* titel() const { return titel_; }

 signals:
  void ansichtGewechselt();

 private:
  void detailBauen();

  SessionModel* session_;
  std::optional<AppSection> section_ = AppSection::dateien;
  std::optional<qint64> sprung_;
  Seitenleiste* leiste_;
  DateiBedienung* detail_;
  QPointer<QWidget> ansicht_;
  FehlerBanner* banner_;
  QLabel* titel_;
};

class MainView : public QWidget {
  Q_OBJECT
 public:
  explicit MainView(SessionModel* session, QWidget* eltern = nullptr);
  MacHaupt* haupt() const { return haupt_; }

 private:
  MacHaupt* haupt_;
};

}  // namespace vqkit
