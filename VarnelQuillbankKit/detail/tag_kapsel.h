#pragma once
// One tag as a small capsule, and the colours of tags.

#include <QColor>
#include <QString>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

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

}  // namespace vqkit
