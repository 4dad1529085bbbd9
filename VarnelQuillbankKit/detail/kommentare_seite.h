/*
 * Declares a page that holds just its input field and the state of a pending deletion; the
 * comments themselves stay in the detail model.
 */
#pragma once
// The comments page: the list and a field to write a new one.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

class QPlainTextEdit;
class QToolButton;

namespace vqkit {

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
  // The comment being asked about; set before the box opens and reset by the box's closing
  // callback.
  std::optional<varnelcore::Comment> zuLoeschen_;
  // A QPointer, so it turns null by itself when the message box is destroyed.
  QPointer<QMessageBox> rueckfrage_;
};

}  // namespace vqkit
