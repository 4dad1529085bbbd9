#pragma once
// The activity page: what happened to the file, as the server lists it.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/detail/listen_seite.h"

namespace vqkit {

class AktivitaetSeite : public ListenSeite {
  Q_OBJECT
 public:
  explicit AktivitaetSeite(std::shared_ptr<DetailModel> model, QWidget* eltern = nullptr);
  void aufbauen() override;
};

}  // namespace vqkit
