#pragma once
// The sharing page: the persons the item is shared with and their rights,
// and its public links.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

namespace vqkit {

class FileDetailView;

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

}  // namespace vqkit
