#pragma once
// The editor of one public link's password, expiry and download limit.

#include <QDialog>
#include <functional>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vqkit {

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
