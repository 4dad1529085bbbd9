#pragma once
// The base of the detail sheet's pages: a scrolling page with fixed
// widgets on top, then rows rebuilt from the detail model on demand; failures
// show in the sheet's error section (on the root, and on top of the versions
// page, whose saving and restoring the user starts there). Confirmations are
// message boxes opened with open(); the pending record is cleared when the
// box finishes, whichever way.

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vqkit {

class DetailModel;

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

}  // namespace vqkit
