/*
 * Keeps one page on display, chosen by the session's sign-in state, and writes the server's accent
 * to the shared look and the application palette. The constructor connects the signals and then
 * runs akzentSetzen and inhaltWechseln once by hand, as signals report only later changes; the
 * accent goes first, so it is in place when the first page is built. login_ and haupt_ record
 * which page is current, and at most one of them is set.
 */
#include "VarnelQuillbankKit/shell/root_view.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/akzent.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"

namespace vqkit {

RootView::RootView(SessionModel& session, QWidget* parent) : QStackedWidget(parent), session_(session) {
  setObjectName(QStringLiteral("RootView"));
  setAccessibleName(appDisplayName());
  connect(&session, &SessionModel::isLoggedInChanged, this, &RootView::inhaltWechseln);
  connect(&session, &SessionModel::serverInfoChanged, this, &RootView::akzentSetzen);
  connect(&Farbschema::instanz(), &Farbschema::geaendert, this, &RootView::akzentSetzen);
  akzentSetzen();
  inhaltWechseln();
}

void RootView::akzentSetzen() {
  const bool dunkel = Farbschema::instanz().dunkel();
  const QColor akzent = accentColor(session_.serverInfo(), dunkel);
  const QColor text = akzentTextFarbe(session_.serverInfo(), dunkel);
  Gestaltung::instanz().setAkzent(akzent);
  Gestaltung::instanz().setAkzentText(text);
  // Only the three roles the accent owns; the rest follows the system. An
  // unchanged palette is not set again, so the change event it causes ends
  // here instead of coming back.
  QPalette p = QApplication::palette();
  if (p.color(QPalette::Highlight) == akzent && p.color(QPalette::HighlightedText) == text &&
      p.color(QPalette::Link) == akzent)
    return;
  // Disabled is left out and keeps its colours.
  for (auto gruppe : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(gruppe, QPalette::Highlight, akzent);
    p.setColor(gruppe, QPalette::HighlightedText, text);
    p.setColor(gruppe, QPalette::Link, akzent);
  }
  QApplication::setPalette(p);
}

void RootView::inhaltWechseln() {
  QWidget* alt = currentWidget();
  QWidget* neu;
  // A repeated signal for the same state returns early, so the page on display keeps its contents.
  if (session_.isLoggedIn()) {
    if (haupt_) return;
    neu = new MainView(&session_, this);
    haupt_ = neu;
    login_ = nullptr;  // going away (deleted later)
  } else {
    if (login_) return;
    neu = new LoginView(&session_, this);
    login_ = neu;
    haupt_ = nullptr;
  }
  addWidget(neu);
  setCurrentWidget(neu);
  if (alt) {
    // removeWidget only takes the page out of the stack; deleteLater frees it back in the event
    // loop, since the change may have come from its own code.
    removeWidget(alt);
    alt->deleteLater();
  }
  // The first page has no predecessor and appears without a fade.
  if (alt && Animationen::an()) {
    auto* effekt = new QGraphicsOpacityEffect(neu);
    effekt->setOpacity(0);
    neu->setGraphicsEffect(effekt);
    auto* anim = new QPropertyAnimation(effekt, "opacity", neu);
    anim->setDuration(kUeberblendenMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // Dropping the effect deletes it and lets the page paint directly again.
    connect(anim, &QPropertyAnimation::finished, neu, [neu] { neu->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

}  // namespace vqkit
