#pragma once
// The options of one public link.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

namespace vqkit {

class FileDetailView;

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

}  // namespace vqkit
