#pragma once
// The tags page: the file's tags, the others to add, and a new tag with
// its colour.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace vqkit {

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

}  // namespace vqkit
