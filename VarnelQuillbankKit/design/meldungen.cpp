#include "VarnelQuillbankKit/design/meldungen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

namespace {

void schatten(QPainter& p, const QPainterPath& form, double radius, double dy, double deckkraft) {
  // A soft shadow from a few widening layers; cheap and good enough at
  // these small radii.
  const int schritte = 4;
  for (int i = schritte; i >= 1; --i) {
    const double w = radius * i / schritte;
    QPainterPathStroker s;
    s.setWidth(2 * w);
    s.setJoinStyle(Qt::RoundJoin);
    const QPainterPath rand = s.createStroke(form).united(form).translated(0, dy);
    p.fillPath(rand, QColor::fromRgbF(0, 0, 0, static_cast<float>(deckkraft / schritte)));
  }
}

// Banners and notices are notifications to assistive technology. On the
// desktop's accessibility bus that role becomes a notification, and a screen
// reader reads such an element out when it starts showing, which Qt reports
// for every widget that becomes visible. (Qt 6.4's bus bridge drops
// QAccessible::Alert events, and an element of the alert role appearing is
// read out for only some toolkits, not for Qt.)
//
// The message is one element named by its text: its labels (the banner's
// symbol, which the description stands in for, and the notice's shortened
// text) are left out of its children; its buttons stay.
class MeldungZugang : public QAccessibleWidget {
 public:
  explicit MeldungZugang(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
  int childCount() const override { return static_cast<int>(kinder().size()); }
  QAccessibleInterface* child(int i) const override {
    const QList<QWidget*> k = kinder();
    return i >= 0 && i < k.size() ? QAccessible::queryAccessibleInterface(k[i]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* kind) const override {
    return kind ? static_cast<int>(kinder().indexOf(qobject_cast<QWidget*>(kind->object()))) : -1;
  }

 private:
  QList<QWidget*> kinder() const {
    QList<QWidget*> k;
    for (QObject* o : widget()->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !qobject_cast<QLabel*>(w)) k << w;
    return k;
  }
};

QAccessibleInterface* meldungZugang(const QString& klasse, QObject* objekt) {
  if (!objekt || !objekt->isWidgetType()) return nullptr;
  if (klasse != QLatin1String(Banner::staticMetaObject.className()) &&
      klasse != QLatin1String(Fehlerzeile::staticMetaObject.className()) &&
      klasse != QLatin1String(HinweisKapsel::staticMetaObject.className()))
    return nullptr;
  return new MeldungZugang(static_cast<QWidget*>(objekt));
}

void meldungZugangEinrichten() {
  static const bool eingerichtet = (QAccessible::installFactory(meldungZugang), true);
  (void)eingerichtet;
}

}  // namespace

// ---- UmbruchText ------------------------------------------------------------

namespace {

QTextOption umbruchOption() {
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

// Lays the text out at this width; gives the height.
int auslegen(QTextLayout& layout, int breite) {
  layout.setTextOption(umbruchOption());
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine zeile = layout.createLine();
    if (!zeile.isValid()) break;
    zeile.setLineWidth(breite);
    zeile.setPosition(QPointF(0, y));
    y += zeile.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

}  // namespace

UmbruchText::UmbruchText(QString text, QWidget* eltern) : QWidget(eltern), text_(std::move(text)) {
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setAccessibleName(text_);
}

int UmbruchText::heightForWidth(int breite) const {
  breite = std::max(breite, 1);
  if (breite != gemesseneBreite_) {
    QTextLayout layout(text_, font());
    gemesseneHoehe_ = auslegen(layout, breite);
    gemesseneBreite_ = breite;
  }
  return gemesseneHoehe_;
}

QSize UmbruchText::sizeHint() const {
  // As wide as the text wants, up to a comfortable line; the layout gives
  // the banner's full width in the end.
  const QFontMetrics fm(font());
  const int breite = std::min(fm.horizontalAdvance(text_.left(200)) + 1, fm.averageCharWidth() * 60);
  return {breite, heightForWidth(breite)};
}

QSize UmbruchText::minimumSizeHint() const {
  const QFontMetrics fm(font());
  return {fm.averageCharWidth() * 8, fm.height()};
}

void UmbruchText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  QTextLayout layout(text_, font());
  auslegen(layout, width());
  layout.draw(&p, QPointF(0, 0));
}

void UmbruchText::changeEvent(QEvent* ereignis) {
  if (ereignis->type() == QEvent::FontChange) {
    gemesseneBreite_ = -1;
    updateGeometry();
  }
  QWidget::changeEvent(ereignis);
}

// ---- Banner ----------------------------------------------------------------

Banner::Banner(const QString& text, Art art, QWidget* eltern) : QWidget(eltern), art_(art), schliessen_(new QToolButton(this)) {
  meldungZugangEinrichten();
  setObjectName(QStringLiteral("banner"));
  // Read out whole when it appears; the kind stands in for the symbol.
  setAccessibleName(text);
  setAccessibleDescription(art == Art::fehler ? QStringLiteral("Fehler") : QStringLiteral("Hinweis"));
  auto* zeile = new QHBoxLayout(this);
  // Outer margin 16/8, inner 12.
  zeile->setContentsMargins(16 + 12, 8 + 12, 16 + 12, 8 + 12);
  zeile->setSpacing(10);
  const int k = static_cast<int>(skaliert(16));
  auto* symbol = new QLabel(this);
  symbol->setObjectName(QStringLiteral("bannerSymbol"));
  symbol->setAccessibleName(QString());
  zeile->addWidget(symbol, 0, Qt::AlignTop);
  auto* label = new UmbruchText(text, this);
  label->setObjectName(QStringLiteral("bannerText"));
  label->setFont(schrift(TextStil::callout));
  zeile->addWidget(label, 1);
  schliessen_->setAutoRaise(true);
  farbenFolgen(this, [this, symbol, k] {
    symbol->setPixmap(Symbol::pixmap(this->symbol(), k, farbe(), devicePixelRatioF()));
    schliessen_->setIcon(Symbol::icon(QStringLiteral("xmark.circle.fill"), sekundaerFarbe()));
  });
  schliessen_->setAccessibleName(QStringLiteral("Meldung schliessen"));
  schliessen_->setObjectName(QStringLiteral("bannerSchliessen"));
  connect(schliessen_, &QToolButton::clicked, this, &Banner::geschlossen);
  zeile->addWidget(schliessen_, 0, Qt::AlignTop);
}

QString Banner::symbol() const {
  return art_ == Art::fehler ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle.fill");
}

QColor Banner::farbe() const { return art_ == Art::fehler ? standardFarbe(Standardfarbe::rot) : sekundaerFarbe(); }

void Banner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()).adjusted(16, 8, -16, -8), 12, 12);
  schatten(p, form, 6, 2, 0.08);
  p.fillPath(form, fensterHintergrund());
  QColor t = farbe();
  t.setAlphaF(t.alphaF() * 0.14f);
  p.fillPath(form, t);
}

// ---- Fehlerzeile --------------------------------------------------------------

Fehlerzeile::Fehlerzeile(const QString& text, QWidget* eltern) : QWidget(eltern), text_(text) {
  meldungZugangEinrichten();
  setObjectName(QStringLiteral("fehler"));
  // Read out whole when it appears; the kind stands in for the symbol.
  setAccessibleName(text_);
  setAccessibleDescription(QStringLiteral("Fehler"));
  setFocusPolicy(Qt::StrongFocus);
  auto* zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(4, 8, 4, 8);
  auto* symbol = new QLabel(this);
  symbol->setObjectName(QStringLiteral("fehlerSymbol"));
  zeile->addWidget(symbol, 0, Qt::AlignTop);
  auto* label = new UmbruchText(text_, this);
  label->setObjectName(QStringLiteral("fehlerText"));
  label->setFont(schrift(TextStil::callout));
  zeile->addWidget(label, 1);
  farbenFolgen(this, [this, symbol, label] {
    const QColor rot = standardFarbe(Standardfarbe::rot);
    symbol->setPixmap(Symbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, rot, devicePixelRatioF()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, rot);
    label->setPalette(pal);
  });
}

void Fehlerzeile::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  // The focus ring of the rows the keyboard reaches.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Gestaltung::instanz().akzent(), 2));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

FehlerAbschnitt::FehlerAbschnitt(QWidget* eltern) : QWidget(eltern) {
  setObjectName(QStringLiteral("fehlerAbschnitt"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  hide();
}

void FehlerAbschnitt::zeigen(const std::optional<QString>& text) {
  if (zeile_ && text && zeile_->text() == *text) return;
  const bool hatteFokus = zeile_ && zeile_->hasFocus();
  delete zeile_;
  if (!text) {
    hide();
    return;
  }
  // A new line, not a new text in the old one: a screen reader reads out
  // a message as it appears.
  auto* neu = new Fehlerzeile(*text, this);
  layout()->addWidget(neu);
  zeile_ = neu;
  // A new widget joins the focus chain at the window's end; this section's
  // place is where it is read. setTabOrder takes no widget without focus.
  const auto vorher = focusPolicy();
  setFocusPolicy(Qt::TabFocus);
  setTabOrder(this, neu);
  setFocusPolicy(vorher);
  neu->show();
  show();
  if (hatteFokus) neu->setFocus(Qt::OtherFocusReason);
}

// ---- HinweisKapsel -----------------------------------------------------------

HinweisKapsel::HinweisKapsel(const Hinweis& hinweis, QWidget* eltern) : QWidget(eltern), hinweis_(hinweis) {
  meldungZugangEinrichten();
  setObjectName(QStringLiteral("hinweisKapsel"));
  auto* zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(16, 10, 16, 10);
  zeile->setSpacing(12);
  auto* text = new QLabel(this);
  text->setFont(schrift(TextStil::subheadline));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  // At most two lines: a longer text loses its middle.
  const QFontMetrics fm(text->font());
  const int breite = static_cast<int>(skaliert(420));
  text->setText(fm.elidedText(hinweis.text, Qt::ElideMiddle, 2 * breite));
  text->setMaximumWidth(breite);
  zeile->addWidget(text, 1);
  if (hinweis.aktionTitel && hinweis.aktion) {
    aktion_ = new QToolButton(this);
    aktion_->setObjectName(QStringLiteral("hinweisAktion"));
    aktion_->setAutoRaise(true);
    aktion_->setText(*hinweis.aktionTitel);
    aktion_->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
    connect(aktion_, &QToolButton::clicked, this, [this] {
      const auto aktion = hinweis_.aktion;  // may delete this capsule
      auto self = QPointer<HinweisKapsel>(this);
      aktion();
      if (self) emit self->schliessen();
    });
    zeile->addWidget(aktion_);
  }
  setAccessibleName(hinweis.text);
}

void HinweisKapsel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(4, 2, -4, -6);
  QPainterPath form;
  form.addRoundedRect(r, r.height() / 2, r.height() / 2);
  schatten(p, form, 8, 2, 0.1);
  QColor grund = fensterHintergrund();
  grund.setAlphaF(0.96f);
  p.fillPath(form, grund);
}

// ---- Überlagerung --------------------------------------------------------------

std::optional<Rueckmeldung::Art> hinweisRueckmeldung(const std::optional<Hinweis>&, const std::optional<Hinweis>& neu) {
  if (neu) return Rueckmeldung::Art::erfolg;
  return std::nullopt;
}

HinweisUeberlagerung::HinweisUeberlagerung(QWidget* flaeche, std::function<void(const QUuid&)> entfernen)
    : HinweisUeberlagerung(flaeche, std::move(entfernen), Dauern()) {}

HinweisUeberlagerung::HinweisUeberlagerung(QWidget* flaeche, std::function<void(const QUuid&)> entfernen, Dauern dauern)
    : QObject(flaeche), flaeche_(flaeche), entfernen_(std::move(entfernen)), dauern_(dauern) {
  flaeche->installEventFilter(this);
}

HinweisUeberlagerung::~HinweisUeberlagerung() {
  if (kapsel_) entfernen_(kapsel_->hinweis().id);
}

HinweisUeberlagerung* hinweisEinblenden(QWidget* flaeche, SessionModel* session, HinweisDauern dauern) {
  QPointer<SessionModel> s(session);
  auto* u = new HinweisUeberlagerung(
      flaeche,
      [s](const QUuid& id) {
        if (s) s->dismissNotice(id);
      },
      dauern);
  auto letzter = std::make_shared<std::optional<Hinweis>>(session->hinweis());
  QObject::connect(session, &SessionModel::hinweisChanged, u, [u, s, letzter] {
    if (!s) return;
    const auto neu = s->hinweis();
    if (auto art = hinweisRueckmeldung(*letzter, neu)) Rueckmeldung::instanz().spielen(*art);
    *letzter = neu;
    u->zeigen(neu);
  });
  u->zeigen(session->hinweis());
  return u;
}

void HinweisUeberlagerung::zeigen(const std::optional<Hinweis>& hinweis) {
  if (kapsel_ && (!hinweis || kapsel_->hinweis().id != hinweis->id)) {
    kapsel_->hide();
    kapsel_->deleteLater();
    kapsel_ = nullptr;
  }
  if (!hinweis || kapsel_ || !flaeche_) return;
  kapsel_ = new HinweisKapsel(*hinweis, flaeche_);
  const QUuid id = hinweis->id;
  connect(kapsel_, &HinweisKapsel::schliessen, this, [this, id] { entfernen_(id); });
  platzieren();
  kapsel_->show();
  kapsel_->raise();
  if (Animationen::an()) {
    // Slides in from the bottom edge.
    const QRect ziel = kapsel_->geometry();
    auto* a = feder(kapsel_);
    a->setStartValue(ziel.translated(0, flaeche_->height() - ziel.top()));
    a->setEndValue(ziel);
    connect(a, &QVariantAnimation::valueChanged, kapsel_, [k = kapsel_.data()](const QVariant& v) { k->setGeometry(v.toRect()); });
    a->start(QAbstractAnimation::DeleteWhenStopped);
  }
  // One timer per notice id: replacing a notice does not stop the old
  // timer, but the old timer finds a newer notice and leaves it alone.
  if (!uhren_.contains(id)) {
    auto* uhr = new QTimer(this);
    uhr->setSingleShot(true);
    uhren_.insert(id, uhr);
    connect(uhr, &QTimer::timeout, this, [this, id, uhr] {
      uhren_.remove(id);
      uhr->deleteLater();
      entfernen_(id);
    });
    uhr->start(hinweis->aktion ? dauern_.mitAktionMs : dauern_.ohneAktionMs);
  }
}

bool HinweisUeberlagerung::eventFilter(QObject* o, QEvent* e) {
  if (o == flaeche_ && e->type() == QEvent::Resize) platzieren();
  return false;
}

void HinweisUeberlagerung::platzieren() {
  if (!kapsel_ || !flaeche_) return;
  const QSize g = kapsel_->sizeHint().boundedTo(QSize(flaeche_->width() - 48, flaeche_->height()));
  // Centred, 24 from the sides at most, 12 above the bottom edge or what
  // is kept free there.
  const int unten = untenFrei_ ? std::max(0, untenFrei_()) : 0;
  kapsel_->setGeometry((flaeche_->width() - g.width()) / 2, flaeche_->height() - unten - 12 - g.height(), g.width(),
                       g.height());
}

}  // namespace vqkit
