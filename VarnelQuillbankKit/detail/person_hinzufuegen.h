#pragma once
// The dialog that shares the item with a person found by name.

#include <QDialog>
#include <QTimer>
#include <memory>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QLineEdit;
class QVBoxLayout;

namespace vqkit {

class DetailModel;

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

}  // namespace vqkit
