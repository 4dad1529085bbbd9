/*
 * Builds the page shown while a sign-in waits for approval on the phone, and paints its QR code.
 * setApproval spreads one approval over the number, the typed code and the QR widget, which has
 * the core turn the text into a matrix and places it with qrGeometrie. The session holds the
 * state: its signals for expiry, confirmation and busy all lead to aktualisieren, which rereads it
 * and swaps the waiting area for the expired notice. Renewing, code entry and cancelling are
 * passed on to the session.
 */
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/stil.h"
#include "VarnelQuillbankKit/shell/drehkreis.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

// Works in whole pixels so that module edges stay sharp. With 136 × 136 and n = 25 the edge count
// is 33, the module floor(136 / 33) = 4, the total 132 and the offset floor(4 × 0.5) = 2. With n =
// 177 the module would be 0 and is raised to 1; the total of 185 then exceeds the canvas and the
// offset becomes floor(-24.5) = -25.
QrGeometrie qrGeometrie(double breite, double hoehe, std::uint32_t n) {
  const double seite = std::min(breite, hoehe);
  const std::int64_t umfang = std::int64_t{n} + 8;
  QrGeometrie g;
  g.modul = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(seite / double(umfang))), 1);
  g.gesamt = umfang * g.modul;
  g.versatz = static_cast<std::int64_t>(std::floor((seite - double(g.gesamt)) * 0.5));
  return g;
}

// Guards the unchecked indexing in paintEvent. For size 25 at least 625 entries are needed;
// surplus entries are accepted and not read.
bool qrZeichenbar(const varnelcore::FfiQrMatrix& m) {
  const std::uint64_t n = m.size;
  return n > 0 && std::uint64_t{m.dark.size()} >= n * n;
}

QrBild::QrBild(QWidget* eltern) : QWidget(eltern) {
  setObjectName(QStringLiteral("freigabe-qr"));
  setAccessibleName(QStringLiteral("QR-Code"));
  setMinimumSize(180, 180);
}

void QrBild::setText(const QString& text) {
  // text_ starts out empty, so without gesetzt_ a first call with an empty text would count as
  // unchanged and skip the query.
  if (gesetzt_ && text == text_) return;
  gesetzt_ = true;
  text_ = text;
  // Counted before the call, so a query that throws counts too. As text_ is already stored, the
  // same text is not tried again after a failure.
  ++abfragen_;
  try {
    matrix_ = varnelcore::loginQr(text.toStdString());
  } catch (...) {
    matrix_.reset();  // a text the core cannot take leaves the square empty
  }
  update();
}

// Leaves text_ and the counter alone, so a later setText with the text already stored keeps this
// matrix.
void QrBild::setMatrix(std::optional<varnelcore::FfiQrMatrix> matrix) {
  matrix_ = std::move(matrix);
  update();
}

void QrBild::paintEvent(QPaintEvent*) {
  if (!hatBild()) return;
  const auto& m = *matrix_;
  const auto g = qrGeometrie(width(), height(), m.size);
  QPainter p(this);
  // The white square covers the quiet zone as well, so the code keeps its light margin on a dark
  // background too.
  p.fillRect(QRectF(g.versatz, g.versatz, g.gesamt, g.gesamt), Qt::white);
  QPainterPath pfad;
  const std::uint32_t n = m.size;
  // Entries are stored row by row, and the 4 added to row and column skips the quiet zone. With a
  // module of 4 and an offset of 2 the first module starts at 4 × 4 + 2 = 18. The index is widened
  // before multiplying, so r * n cannot wrap in 32 bits.
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t c = 0; c < n; ++c)
      if (m.dark[std::size_t{r} * n + c])
        pfad.addRect(QRectF(double((c + 4) * g.modul + g.versatz), double((r + 4) * g.modul + g.versatz),
                            double(g.modul), double(g.modul)));
  pfad.setFillRule(Qt::WindingFill);
  p.fillPath(pfad, Qt::black);
}

namespace {

QLabel* satz(const QString& text, TextStil stil, bool sekundaer, QWidget* eltern) {
  auto* l = new QLabel(text, eltern);
  nurText(l);
  l->setFont(schrift(stil));
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignHCenter);
  if (sekundaer) sekundaererText(l);
  return l;
}

QPushButton* randlos(const QString& text, QWidget* eltern) {
  auto* b = new QPushButton(text, eltern);
  b->setFlat(true);
  b->setFont(schrift(TextStil::callout));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Creates both states of the page at once, the expired notice and the waiting area; later updates
// only change visibility, texts and enabling. The texts that depend on the approval stay empty
// until setApproval runs at the end, when the widgets it writes to exist.
FreigabeAnsicht::FreigabeAnsicht(SessionModel* session, const varnelcore::FfiApproval& approval, bool andereWege,
                                 QWidget* eltern)
    : QWidget(eltern), session_(session), approval_(approval) {
  setObjectName(QStringLiteral("freigabe"));
  const auto& t = session->anmeldeTexte();
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  // Tight enough that the page with the other ways open fits a window of
  // 1000 × 700.
  spalte->setSpacing(8);

  auto* titel = new QLabel(q(t.title), this);
  nurText(titel);
  titel->setFont(schrift(TextStil::title3, QFont::Bold));
  titel->setAlignment(Qt::AlignHCenter);
  spalte->addWidget(titel);

  abgelaufen_ = satz(q(t.expired), TextStil::callout, true, this);
  spalte->addWidget(abgelaufen_);
  erneuernGross_ = new QPushButton(q(t.renew), this);
  erneuernGross_->setDefault(true);
  spalte->addWidget(erneuernGross_, 0, Qt::AlignHCenter);

  warten_ = new QWidget(this);
  auto* w = new QVBoxLayout(warten_);
  w->setContentsMargins(0, 0, 0, 0);
  w->setSpacing(8);
  w->addWidget(satz(q(t.number_hint), TextStil::callout, false, warten_));
  zahl_ = new FremdText(warten_);
  zahl_->setObjectName(QStringLiteral("freigabe-zahl"));
  QFont gross = schriftGleicheZiffern(TextStil::body);
  gross.setPixelSize(56);
  gross.setBold(true);
  zahl_->setFont(gross);
  zahl_->setAlignment(Qt::AlignHCenter);
  w->addWidget(zahl_);
  auto* zeile = new QHBoxLayout;
  zeile->setSpacing(8);
  zeile->addStretch();
  kreis_ = new Drehkreis(14, warten_);
  zeile->addWidget(kreis_);
  status_ = satz(QString(), TextStil::callout, true, warten_);
  // satz switches wrapping on; here the status has to stay on one line beside the turning circle.
  status_->setWordWrap(false);
  zeile->addWidget(status_);
  zeile->addStretch();
  w->addLayout(zeile);

  andereWege_ = new QToolButton(warten_);
  andereWege_->setObjectName(QStringLiteral("andere-wege"));
  andereWege_->setText(q(t.other_ways));
  alsAufklapper(andereWege_);
  andereWege_->setChecked(andereWege);
  andereWege_->setAutoRaise(true);
  andereWege_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  w->addWidget(andereWege_, 0, Qt::AlignHCenter);
  // The other ways side by side: the QR code, and beside it the hint and
  // the code to type. Stacked they would push the page's buttons out of a
  // window of 1000 × 700.
  wegeFlaeche_ = new QWidget(warten_);
  auto* wegeZeile = new QHBoxLayout(wegeFlaeche_);
  wegeZeile->setContentsMargins(0, 6, 0, 0);
  wegeZeile->setSpacing(16);
  qr_ = new QrBild(wegeFlaeche_);
  // Replaces the minimum of 180 set in QrBild's constructor, so the code fits beside the hint.
  qr_->setFixedSize(136, 136);
  wegeZeile->addStretch();
  wegeZeile->addWidget(qr_, 0, Qt::AlignVCenter);
  auto* wege = new QVBoxLayout;
  wege->setSpacing(10);
  wegeZeile->addLayout(wege);
  wegeZeile->addStretch();
  auto* hinweis = satz(q(t.qr_hint), TextStil::footnote, true, wegeFlaeche_);
  hinweis->setMaximumWidth(260);
  hinweis->setAlignment(Qt::AlignLeft);
  wege->addStretch();
  wege->addWidget(hinweis);
  code_ = new FremdText(wegeFlaeche_);
  code_->setObjectName(QStringLiteral("freigabe-code"));
  QFont mono = schrift(TextStil::title2, QFont::Bold);
  mono.setFamily(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  code_->setFont(mono);
  code_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  wege->addWidget(code_);
  wege->addStretch();
  w->addWidget(wegeFlaeche_);
  spalte->addWidget(warten_);
  // Keeps arrow and area in step with the checked state. The button was checked before the signal
  // was connected, so the direct call below is needed to set the first state.
  auto pfeil = [this] {
    andereWege_->setArrowType(andereWege_->isChecked() ? Qt::DownArrow : Qt::RightArrow);
    wegeFlaeche_->setVisible(andereWege_->isChecked());
  };
  connect(andereWege_, &QToolButton::toggled, this, pfeil);
  pfeil();

  auto* fuss = new QVBoxLayout;
  fuss->setSpacing(0);
  erneuernFuss_ = randlos(q(t.renew), this);
  auto* code = randlos(q(t.use_code), this);
  auto* abbrechen = randlos(q(t.cancel), this);
  erneuernFuss_->setObjectName(QStringLiteral("freigabe-erneuern"));
  code->setObjectName(QStringLiteral("freigabe-code-nutzen"));
  abbrechen->setObjectName(QStringLiteral("freigabe-abbrechen"));
  for (auto* b : {erneuernFuss_, code, abbrechen}) fuss->addWidget(b, 0, Qt::AlignHCenter);
  spalte->addLayout(fuss);

  auto erneuern = [this] {
    if (session_->isBusy()) return;
    // The session comes in as a parameter, not as a capture: a coroutine's parameters are kept in
    // its frame, while captures live in the lambda object, which may be gone once the coroutine
    // has suspended.
    starte([](SessionModel* s) -> QCoro::Task<> {
      auto lauf = s->renewApproval();
      co_await lauf;
    }, session_);
  };
  connect(erneuernGross_, &QPushButton::clicked, this, erneuern);
  connect(erneuernFuss_, &QPushButton::clicked, this, erneuern);
  connect(code, &QPushButton::clicked, this, [this] { session_->useCode(); });
  connect(abbrechen, &QPushButton::clicked, this, [this] { session_->resetLogin(); });
  // The list needs one common type, so a signal with a different signature could not simply be
  // added here.
  for (auto signal : {&SessionModel::freigabeAbgelaufenChanged, &SessionModel::freigabeBestaetigtChanged,
                      &SessionModel::isBusyChanged})
    connect(session_, signal, this, &FreigabeAnsicht::aktualisieren);
  setApproval(approval);
}

// Serves the first approval as well as renewed ones. The final aktualisieren brings the page in
// line with the session even if none of its signals fires.
void FreigabeAnsicht::setApproval(const varnelcore::FfiApproval& approval) {
  approval_ = approval;
  zahl_->setText(q(approval.number_text));
  // Puts the hint before the number, so that a screen reader landing on the bare digits also says
  // what they are for.
  zahl_->setAccessibleName(q(session_->anmeldeTexte().number_hint) + QLatin1Char(' ') + q(approval.number_text));
  code_->setText(q(approval.code_grouped));
  qr_->setText(q(approval.qr));
  aktualisieren();
}

// Exactly one of the two renew buttons is meant for each state: the large one after expiry, the
// one in the footer while waiting. Both are disabled while the session is busy, which matches the
// early return in the click handler.
void FreigabeAnsicht::aktualisieren() {
  const auto& t = session_->anmeldeTexte();
  const bool abgelaufen = session_->freigabeAbgelaufen();
  abgelaufen_->setVisible(abgelaufen);
  erneuernGross_->setVisible(abgelaufen);
  erneuernGross_->setEnabled(!session_->isBusy());
  warten_->setVisible(!abgelaufen);
  erneuernFuss_->setVisible(!abgelaufen);
  erneuernFuss_->setEnabled(!session_->isBusy());
  status_->setText(q(session_->freigabeBestaetigt() ? t.approved : t.waiting));
}

}  // namespace vqkit
