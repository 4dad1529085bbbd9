/*
 * Builds ready-made widgets for the pages of the detail sheet and ties some of them to a
 * DetailModel. Labels and buttons get their fonts and colours once, at creation. The two widgets
 * that follow the model take its present state first and then listen to its change signal.
 * Confirmations and row menus do not block the caller: the callbacks passed in run later, so
 * whatever they capture has to last until then.
 */
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"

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
#include <QProgressBar>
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
#include "VarnelQuillbankKit/design/lade_ring.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"

namespace vqkit::seite {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* textLabel(const QString& text, TextStil stil, const QColor& farbe, QWidget* eltern) {
  auto* l = new QLabel(text, eltern);
  l->setFont(schrift(stil));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, farbe);
  l->setPalette(pal);
  l->setWordWrap(true);
  nurText(l);
  return l;
}

// The label is 8 wider than the symbol, so a symbol of 28 sits centred in a column of 36.
QLabel* symbolLabel(const QString& symbol, const QColor& farbe, double kante, QWidget* eltern) {
  auto* l = new QLabel(eltern);
  l->setPixmap(Symbol::pixmap(symbol, kante, farbe, l->devicePixelRatioF()));
  l->setFixedWidth(static_cast<int>(kante) + 8);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

QToolButton* knopf(const QString& text, const QString& symbol, QWidget* eltern) {
  auto* b = new QToolButton(eltern);
  b->setText(text);
  b->setIcon(Symbol::icon(symbol, Gestaltung::instanz().akzent()));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QMessageBox* rueckfrageOeffnen(QWidget* eltern, const QString& titel, const QString& text, const QString& ja,
                               bool zerstoerend, std::function<void()> bestaetigt, std::function<void()> fertig) {
  const Rueckfrage frage = rueckfrageBauen(eltern, titel, text, ja, zerstoerend);
  auto* box = frage.box;
  auto* jaKnopf = frage.ja;
  box->setObjectName(QStringLiteral("rueckfrage"));
  // The clicked button is compared with the confirming one, so cancelling does not reach
  // `bestaetigt`.
  QObject::connect(box, &QMessageBox::buttonClicked, box, [jaKnopf, bestaetigt](QAbstractButton* b) {
    if (b == jaKnopf) bestaetigt();
  });
  // `finished` is emitted for either answer, so `fertig` runs after a confirmation as well as
  // after a cancel.
  QObject::connect(box, &QDialog::finished, box, [fertig] { fertig(); });
  box->open();
  return box;
}

void imMenue(QWidget* zeile, std::function<void(QMenu&)> fuellen) {
  zeile->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(zeile, &QWidget::customContextMenuRequested, zeile, [zeile, fuellen](const QPoint& wo) {
    // `popup` returns at once, so the menu lives on the heap and deletes itself on closing; the
    // next request builds and fills a new one.
    auto* menue = new Kontextmenue(zeile);
    menue->setAttribute(Qt::WA_DeleteOnClose);
    fuellen(*menue);
    menue->popup(zeile->mapToGlobal(wo));
  });
}

FehlerAbschnitt* fehlerAbschnitt(const std::shared_ptr<DetailModel>& model, QWidget* eltern) {
  auto* abschnitt = new FehlerAbschnitt(eltern);
  // A plain pointer will do, since the signal comes from the model itself; a shared_ptr stored in
  // the model's own connection would keep the model alive. The direct call of `folgen` below shows
  // an error that was set before this section existed.
  auto folgen = [abschnitt, m = model.get()] { abschnitt->zeigen(m->error()); };
  QObject::connect(model.get(), &DetailModel::errorChanged, abschnitt, folgen);
  folgen();
  return abschnitt;
}

QProgressBar* arbeitsAnzeige(const std::shared_ptr<DetailModel>& model, QWidget* eltern) {
  auto* laden = new QProgressBar(eltern);
  laden->setObjectName(QStringLiteral("laden"));
  // Minimum and maximum both 0 make Qt show a moving bar without a percentage.
  laden->setRange(0, 0);
  laden->setTextVisible(false);
  laden->setFixedSize(48, 6);
  alsLadeAnzeige(laden);
  laden->setVisible(model->busy());
  QObject::connect(model.get(), &DetailModel::busyChanged, laden, [laden, m = model.get()] { laden->setVisible(m->busy()); });
  return laden;
}

}  // namespace vqkit::seite
