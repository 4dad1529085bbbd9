#pragma once
// The versions page: each version with its author and size, saved or
// restored from its menu.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

namespace vqkit {

class FileDetailView;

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

}  // namespace vqkit
