/*
 * Draws one tag as a rounded capsule and supplies the colours that go with tags. The capsule keeps
 * its own copy of the tag. sizeHint and paintEvent use the same fixed offsets around the name, so
 * they have to change together. The tag's colour text is read anew at each paint, with grey
 * standing in where it gives no colour.
 */
#include "VarnelQuillbankKit/detail/tag_kapsel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"

namespace vqkit {

using namespace seite;

QColor tagFarbe(const std::string& farbe) {
  return farbeAusHex(QString::fromStdString(farbe)).value_or(standardFarbe(Standardfarbe::grau));
}

const std::vector<std::pair<QString, QString>>& tagPalette() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. TagsSeite pairs its colour buttons with these entries by index.
  static const std::vector<std::pair<QString, QString>> p = {
      {QStringLiteral("Rot"), QStringLiteral("#FF3B30")},   {QStringLiteral("Orange"), QStringLiteral("#FF9500")},
      {QStringLiteral("Gelb"), QStringLiteral("#FFCC00")},  {QStringLiteral("Grün"), QStringLiteral("#34C759")},
      {QStringLiteral("Blau"), QStringLiteral("#007AFF")},  {QStringLiteral("Lila"), QStringLiteral("#AF52DE")},
      {QStringLiteral("Grau"), QStringLiteral("#8E8E93")}};
  return p;
}

TagKapsel::TagKapsel(varnelcore::Tag tag, QWidget* eltern) : QWidget(eltern), tag_(std::move(tag)) {
  setObjectName(QStringLiteral("TagKapsel"));
  // The name is only painted, so screen readers need it set here.
  setAccessibleName(q(tag_.name));
  setFont(schrift(TextStil::subheadline));
  // Fixed in both directions makes a layout keep to sizeHint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TagKapsel::sizeHint() const {
  const QFontMetrics fm(font());
  // Margin 10, dot 10, gap 6, name, margin 10: a name 40 wide and 16 high gives 76 by 26.
  return QSize(10 + 10 + 6 + fm.horizontalAdvance(q(tag_.name)) + 10, std::max(10, fm.height()) + 10);
}

void TagKapsel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the smoothed edge inside the widget. At height 26 the middle is 13,
  // so the dot spans 8 to 18; the name starts at 26, after margin, dot and gap.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath kapsel;
  kapsel.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(kapsel, zarteFlaeche());
  p.setPen(Qt::NoPen);
  p.setBrush(tagFarbe(tag_.color));
  p.drawEllipse(QRectF(10, r.center().y() - 5, 10, 10));
  p.setPen(primaerFarbe());
  p.drawText(QRectF(26, 0, width() - 26 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, q(tag_.name));
}

}  // namespace vqkit
