#include "VarnelQuillbankKit/shell/fehler_banner.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

FehlerBanner::FehlerBanner(SessionModel* session, bool ueberlagert, QWidget* eltern)
    : QScrollArea(eltern), session_(session), ueberlagert_(ueberlagert) {
  setObjectName(QStringLiteral("fehler-banner"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Not a stop of its own: the close button is, and a screen reader gets
  // the whole text from the banner however far it scrolls.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAutoFillBackground(false);
  if (ueberlagert_ && eltern) eltern->installEventFilter(this);
  if (window()) window()->installEventFilter(this);
  connect(session_, &SessionModel::errorMessageChanged, this, &FehlerBanner::folgen);
  folgen();
}

void FehlerBanner::folgen() {
  const auto& text = session_->errorMessage();
  if (!text) {
    text_.clear();
    hide();
    return;
  }
  if (banner_ && *text == text_) return;
  // Every new text, also one replacing another, is felt once.
  const bool neu = *text != text_;
  text_ = *text;
  auto* b = new Banner(text_, Banner::Art::fehler);
  connect(b, &Banner::geschlossen, this, [this] { session_->dismissError(); });
  b->setAutoFillBackground(false);
  setWidget(b);  // deletes the previous banner
  banner_ = b;
  // The new button joins the focus chain at the window's end; Tab reaches
  // it where the banner is read instead, right after this area (which is
  // no stop itself, but a place in the chain all the same).
  setFocusPolicy(Qt::TabFocus);
  setTabOrder(this, b->schliessenKnopf());
  setFocusPolicy(Qt::NoFocus);
  show();
  raise();
  platzieren();
  if (neu) Rueckmeldung::instanz().spielen(Rueckmeldung::Art::fehler);
}

int FehlerBanner::hoechstHoehe() const {
  const QWidget* w = window();
  return std::max(80, (w ? w->height() : 600) / 3);
}

QSize FehlerBanner::sizeHint() const {
  if (!banner_) return {0, 0};
  // Measured as if the scroll bar took its room: a text that fits never
  // brings one up.
  const int breite = std::max(200, width() - verticalScrollBar()->sizeHint().width());
  const int h = banner_->hasHeightForWidth() ? banner_->heightForWidth(breite) : banner_->sizeHint().height();
  return {breite, std::min(h, hoechstHoehe())};
}

void FehlerBanner::platzieren() {
  if (!banner_) return;
  if (!ueberlagert_) {
    setFixedHeight(sizeHint().height());
    return;
  }
  QWidget* p = parentWidget();
  if (!p) return;
  const int breite = p->width();
  const int h = banner_->hasHeightForWidth() ? banner_->heightForWidth(breite) : banner_->sizeHint().height();
  setGeometry(0, 0, breite, std::min(h, hoechstHoehe()));
  raise();
}

void FehlerBanner::resizeEvent(QResizeEvent* ereignis) {
  QScrollArea::resizeEvent(ereignis);
  // In a layout the height follows the width the text gets.
  if (!ueberlagert_ && ereignis->size().width() != ereignis->oldSize().width()) platzieren();
}

bool FehlerBanner::eventFilter(QObject* objekt, QEvent* ereignis) {
  if (ereignis->type() == QEvent::Resize || ereignis->type() == QEvent::ChildAdded) platzieren();
  return QScrollArea::eventFilter(objekt, ereignis);
}

}  // namespace vqkit
