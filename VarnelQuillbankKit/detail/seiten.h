#pragma once
// The pages of the detail sheet. Each page reads its detail model, rebuilds
// its rows when a list it shows changes, and starts the model's operations;
// failures show in the sheet's error section, not on the page.
// Confirmations are message boxes opened with open(); the pending record
// is cleared when the box finishes, whichever way.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
#include <QMessageBox>
class QCheckBox;
class QDateTimeEdit;
class QSpinBox;
class QPushButton;

namespace vqkit {

class DetailModel;
class FileDetailView;

// A scrolling page: fixed widgets on top, then rows rebuilt on demand.
class ListenSeite : public QWidget {
  Q_OBJECT
 public:
  explicit ListenSeite(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  const std::shared_ptr<DetailModel>& model() const { return model_; }
  // Rebuilds the rows from the model.
  virtual void aufbauen() = 0;

 protected:
  QVBoxLayout* oben() const { return oben_; }
  QVBoxLayout* zeilen() const { return zeilen_; }
  QVBoxLayout* unten() const { return unten_; }
  void zeilenLeeren();
  QLabel* kopfzeile(const QString& text);
  QLabel* fusszeile(const QString& text);
  QWidget* platzhalter(const QString& titel, const QString& symbol);
  // Queues one rebuild per event-loop turn.
  void spaeterAufbauen();

  std::shared_ptr<DetailModel> model_;

 private:
  QVBoxLayout* oben_;
  QVBoxLayout* zeilen_;
  QVBoxLayout* unten_;
  bool vorgemerkt_ = false;
};

class FassungenSeite : public ListenSeite {
  Q_OBJECT
 public:
  FassungenSeite(std::shared_ptr<DetailModel> model, FileDetailView* blatt, QWidget* eltern = nullptr);
  void aufbauen() override;
  const std::optional<varnelcore::FileVersion>& wiederherstellen() const { return wiederherstellen_; }
  void sichern(const varnelcore::FileVersion& v);
  void wiederherstellenFragen(const varnelcore::FileVersion& v);
  QMessageBox* rueckfrage() const { return rueckfrage_; }

 private:
  QPointer<FileDetailView> blatt_;
  std::optional<varnelcore::FileVersion> wiederherstellen_;
  QPointer<QMessageBox> rueckfrage_;
};

class KommentareSeite : public ListenSeite {
  Q_OBJECT
 public:
  explicit KommentareSeite(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  void aufbauen() override;
  QPlainTextEdit* eingabe() const { return neu_; }
  void senden();
  void loeschenFragen(const varnelcore::Comment& c);
  const std::optional<varnelcore::Comment>& zuLoeschen() const { return zuLoeschen_; }
  QMessageBox* rueckfrage() const { return rueckfrage_; }

 private:
  void hoeheAnpassen();
  QPlainTextEdit* neu_;
  QToolButton* senden_;
  std::optional<varnelcore::Comment> zuLoeschen_;
  QPointer<QMessageBox> rueckfrage_;
};

// One tag as a small capsule: a coloured dot and the name.
class TagKapsel : public QWidget {
  Q_OBJECT
 public:
  explicit TagKapsel(varnelcore::Tag tag, QWidget* eltern = nullptr);
  QSize sizeHint() const override;
  const varnelcore::Tag& tag() const { return tag_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  varnelcore::Tag tag_;
};

// The colour of a tag text: grey when it cannot be read.
QColor tagFarbe(const std::string& farbe);
// The seven colours a new tag can get, as (name, hex text).
const std::vector<std::pair<QString, QString>>& tagPalette();

class TagsSeite : public ListenSeite {
  Q_OBJECT
 public:
  explicit TagsSeite(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  void aufbauen() override;
  const QString& farbe() const { return farbe_; }
  void setFarbe(const QString& hex);
  void anlegen();

 private:
  QLineEdit* name_;
  QPushButton* anlegen_;
  QString farbe_ = QStringLiteral("#FF3B30");
  std::vector<QToolButton*> felder_;
};

class AktivitaetSeite : public ListenSeite {
  Q_OBJECT
 public:
  explicit AktivitaetSeite(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  void aufbauen() override;
};

class TeilenSeite : public ListenSeite {
  Q_OBJECT
 public:
  TeilenSeite(std::shared_ptr<DetailModel> model, bool istOrdner, FileDetailView* blatt, QWidget* eltern = nullptr);
  void aufbauen() override;
  // A new permission chosen in a share's menu.
  void rechtWaehlen(const varnelcore::Share& share, varnelcore::SharePermission neu);
  void entfernenFragen(const varnelcore::Share& share);
  void widerrufenFragen(const varnelcore::PublicLink& link);
  void personHinzufuegen();
  const std::optional<varnelcore::Share>& zuEntfernen() const { return zuEntfernen_; }
  const std::optional<varnelcore::PublicLink>& zuWiderrufen() const { return zuWiderrufen_; }
  QMessageBox* rueckfrage() const { return rueckfrage_; }

 private:
  bool istOrdner_;
  QPointer<FileDetailView> blatt_;
  std::optional<varnelcore::Share> zuEntfernen_;
  std::optional<varnelcore::PublicLink> zuWiderrufen_;
  QPointer<QMessageBox> rueckfrage_;
};

// The options of one public link: address, copy and share, the editor,
// and revocation.
class LinkOptionen : public ListenSeite {
  Q_OBJECT
 public:
  LinkOptionen(std::shared_ptr<DetailModel> model, varnelcore::PublicLink link, bool istOrdner, FileDetailView* blatt,
               QWidget* eltern = nullptr);
  void aufbauen() override;
  // The link as last loaded (the list's entry of the same id), else as opened.
  varnelcore::PublicLink aktuellerLink() const;
  void bearbeiten();

 private:
  varnelcore::PublicLink link_;
  bool istOrdner_;
  QPointer<FileDetailView> blatt_;
};

// Searches persons as the user types (300 ms after the last keystroke) and
// shares the item with the chosen one.
class PersonHinzufuegen : public QDialog {
  Q_OBJECT
 public:
  explicit PersonHinzufuegen(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  QLineEdit* suchfeld() const { return suche_; }
  QTimer& verzoegerung() { return verzoegerung_; }
  void teilen(qint64 userId, varnelcore::SharePermission recht);

 private:
  void aufbauen();
  std::shared_ptr<DetailModel> model_;
  QLineEdit* suche_;
  QVBoxLayout* zeilen_;
  QTimer verzoegerung_;
};

// Password, expiry and download limit of one link. It never talks to the
// server and never closes itself: "Speichern" and "Abbrechen" call the
// handlers. The password field is emptied when the editor closes.
class PublicLinkEditor : public QDialog {
  Q_OBJECT
 public:
  using Speichern = std::function<void(std::optional<QString>, std::optional<QString>, std::optional<qint64>)>;
  PublicLinkEditor(varnelcore::PublicLink link, Speichern onSave, std::function<void()> onCancel,
                   QWidget* eltern = nullptr);
  ~PublicLinkEditor() override;
  const LinkEditorStand& stand() const { return stand_; }
  QPushButton* speichernKnopf() const { return speichern_; }
  QCheckBox* ablaufSchalter() const { return mitAblauf_; }
  QCheckBox* passwortSchalter() const { return mitPasswort_; }
  QLineEdit* passwortFeld() const { return passwort_; }
  QCheckBox* limitSchalter() const { return mitLimit_; }
  QSpinBox* limitFeld() const { return limitFeld_; }
  QDateTimeEdit* ablaufFeld() const { return ablaufFeld_; }
  void speichern();

 protected:
  void done(int r) override;

 private:
  void zeigen();
  varnelcore::PublicLink link_;
  Speichern onSave_;
  std::function<void()> onCancel_;
  LinkEditorStand stand_;
  QCheckBox* mitAblauf_;
  QDateTimeEdit* ablaufFeld_;
  QLabel* ablaufHinweis_;
  QCheckBox* mitPasswort_;
  QLineEdit* passwort_;
  QLabel* passwortHinweis_;
  QCheckBox* mitLimit_;
  QWidget* limitZeile_;
  QSpinBox* limitFeld_;
  QPushButton* speichern_;
};

}  // namespace vqkit
