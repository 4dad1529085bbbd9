/*
 * Builds buttons, destructive menu entries and confirmations, and tells assistive technology what
 * some widgets are. The accessibility part works by marking: a widget carries a dynamic property,
 * and a factory that Qt asks for an interface answers only when it finds that property. The
 * interface then reads names and states from the live widget at each query, so it keeps no copy
 * that could go stale.
 */
#include "VarnelQuillbankKit/design/knoepfe.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QStyleOptionMenuItem>
#include <QPainter>
#include <QPainterPath>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/zugang.h"

namespace vqkit {

namespace {
// The large control size's own bezel around the label.
constexpr int kRahmenX = 12;
constexpr int kRahmenY = 6;

// Property that ueberschriftZugang tests; a label without it is left to Qt's other factories.
constexpr const char* kUeberschrift = "vqUeberschrift";

class UeberschriftZugang : public QAccessibleWidget {
 public:
  explicit UeberschriftZugang(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
  QString text(QAccessible::Text art) const override {
    if (art == QAccessible::Name && widget()->accessibleName().isEmpty()) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(art);
  }
};

constexpr const char* kMenueKnopf = "vqMenueKnopf";
constexpr const char* kAufklapper = "vqAufklapper";

// The text a button shows, without the mnemonic marks.
QString ohneKuerzel(QString text) {
  // Removing a mark moves the next character to i and the search goes on behind it, so a doubled
  // mark keeps one: "&Datei" becomes "Datei", "A && B" becomes "A & B".
  for (qsizetype i = text.indexOf(u'&'); i >= 0 && i < text.size(); i = text.indexOf(u'&', i + 1)) text.remove(i, 1);
  return text;
}

// A menu button or a disclosure to assistive technology. Its name is the
// accessible name, else the text, else the tool tip.
class KnopfZugang : public QAccessibleWidget {
 public:
  // The role is fixed here, so the property must be set before the interface is built.
  explicit KnopfZugang(QAbstractButton* knopf)
      : QAccessibleWidget(knopf, knopf->property(kMenueKnopf).toBool() ? QAccessible::ButtonMenu : QAccessible::Button) {}

  QString text(QAccessible::Text art) const override {
    if (art != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(art);
    const QString t = ohneKuerzel(knopf()->text());
    return t.isEmpty() ? knopf()->toolTip() : t;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = knopf()->isDown();
    if (menue()) s.hasPopup = true;
    if (aufklapper()) {
      s.checkable = true;
      s.checked = knopf()->isChecked();
      s.expandable = true;
      s.expanded = knopf()->isChecked();
      s.collapsed = !knopf()->isChecked();
    }
    return s;
  }
  QStringList actionNames() const override {
    QStringList namen;
    // A disabled button offers none of these actions, and doAction refuses them as well.
    if (widget()->isEnabled()) {
      namen << pressAction();
      if (menue()) namen << showMenuAction();
      if (aufklapper()) namen << toggleAction();
    }
    return namen + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& aktion) override {
    if (!widget()->isEnabled()) return;
    if (aktion == pressAction() || aktion == showMenuAction() || aktion == toggleAction()) {
      // With a menu, all three actions open it. Without one, press and toggle click the button,
      // and show-menu does nothing.
      if (menue())
        QMetaObject::invokeMethod(knopf(), "showMenu", Qt::QueuedConnection);
      else if (aktion != showMenuAction())
        knopf()->click();
      return;
    }
    QAccessibleWidget::doAction(aktion);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QAbstractButton* knopf() const { return static_cast<QAbstractButton*>(widget()); }
  // Null unless the widget is a QToolButton marked as a menu button and has a menu; state,
  // actionNames and doAction then treat it as a button without one.
  QMenu* menue() const {
    auto* t = qobject_cast<QToolButton*>(widget());
    return t && knopf()->property(kMenueKnopf).toBool() ? t->menu() : nullptr;
  }
  bool aufklapper() const { return knopf()->property(kAufklapper).toBool(); }
};

// The class name is ignored and the property decides, so subclasses of any button are covered.
// Null leaves the object to the other factories.
QAccessibleInterface* knopfZugang(const QString&, QObject* objekt) {
  auto* knopf = qobject_cast<QAbstractButton*>(objekt);
  if (!knopf || !(knopf->property(kMenueKnopf).toBool() || knopf->property(kAufklapper).toBool())) return nullptr;
  return new KnopfZugang(knopf);
}

// Marks the button and drops an interface Qt may already have built for it.
void knopfMarkieren(QAbstractButton* knopf, const char* merkmal) {
  zugangUmstellen(knopf, merkmal, knopfZugang, [](QAccessibleInterface* i) { return dynamic_cast<KnopfZugang*>(i); });
}

QAccessibleInterface* ueberschriftZugang(const QString& klasse, QObject* objekt) {
  // Qt asks with the object's class name and then with those of its base classes, so a subclass of
  // QLabel gets here too. The check also makes the cast below valid.
  if (klasse != QLatin1String("QLabel") || !objekt || !objekt->property(kUeberschrift).toBool()) return nullptr;
  return new UeberschriftZugang(static_cast<QLabel*>(objekt));
}
}  // namespace

void alsUeberschrift(QLabel* label) {
  zugangUmstellen(label, kUeberschrift, ueberschriftZugang,
                  [](QAccessibleInterface* i) { return i->role() == QAccessible::Heading; });
}

void alsMenueKnopf(QToolButton* knopf) {
  knopf->setPopupMode(QToolButton::InstantPopup);
  knopfMarkieren(knopf, kMenueKnopf);
}

void alsAufklapper(QAbstractButton* knopf) {
  // A button that is not checkable does not emit toggled, so the connection below would stay
  // silent.
  knopf->setCheckable(true);
  knopfMarkieren(knopf, kAufklapper);
  QObject::connect(knopf, &QAbstractButton::toggled, knopf, [knopf] {
    // The event names which states changed, not their new values. A toggle flips both expanded and
    // collapsed, so both are flagged; the values come from KnopfZugang::state.
    QAccessible::State geaendert;
    geaendert.expanded = true;
    geaendert.collapsed = true;
    QAccessibleStateChangeEvent e(knopf, geaendert);
    QAccessible::updateAccessibility(&e);
  });
}

QMargins hauptknopfAbstand(bool breit) { return breit ? QMargins(0, 4, 0, 4) : QMargins(8, 4, 8, 4); }

Hauptknopf::Hauptknopf(const QString& text, bool breit, QWidget* eltern) : QPushButton(text, eltern), breit_(breit) {
  setObjectName(QStringLiteral("hauptknopf"));
  setFont(schrift(TextStil::headline));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(breit ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Painting reads both colours afresh, so a repaint is all a change needs.
  connect(&Gestaltung::instanz(), &Gestaltung::akzentChanged, this, qOverload<>(&QWidget::update));
  connect(&Gestaltung::instanz(), &Gestaltung::akzentTextChanged, this, qOverload<>(&QWidget::update));
}

// With margins of 8 and a bezel of 12 on each side, the narrow form is the label's width plus 40,
// the wide form plus 24. Either is the font's height plus 20 high.
QSize Hauptknopf::sizeHint() const {
  const QMargins m = hauptknopfAbstand(breit_);
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text()) + m.left() + m.right() + 2 * kRahmenX,
          fm.height() + m.top() + m.bottom() + 2 * kRahmenY};
}

// Replaces the style's painting entirely, so the disabled, pressed and focused looks have to be
// made here.
void Hauptknopf::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor grund = Gestaltung::instanz().akzent();
  if (!isEnabled()) grund.setAlphaF(0.4f);
  else if (isDown()) grund = grund.darker(115);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  p.fillPath(form, grund);
  if (hasFocus()) {
    p.setPen(QPen(Gestaltung::instanz().akzent().lighter(130), 2));
    p.drawPath(form);
  }
  p.setPen(Gestaltung::instanz().akzentText());
  p.setFont(font());
  p.drawText(rect().marginsRemoved(hauptknopfAbstand(breit_)), Qt::AlignCenter, text());
}

void Kontextmenue::initStyleOption(QStyleOptionMenuItem* option, const QAction* aktion) const {
  QMenu::initStyleOption(option, aktion);
  // Disabled entries keep the style's normal colours, so they still look unavailable.
  if (!aktion || !aktion->property("destruktiv").toBool() || !aktion->isEnabled()) return;
  const QColor rot = standardFarbe(Standardfarbe::rot);
  // Styles differ in the role they take for an entry's text, so all three are set.
  for (auto rolle : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) option->palette.setColor(rolle, rot);
}

void alsZerstoerend(QPushButton* knopf) {
  knopf->setProperty("zerstoerend", true);
  farbenFolgen(knopf, [knopf] {
    QPalette pal = knopf->palette();
    pal.setColor(QPalette::ButtonText, standardFarbe(Standardfarbe::rot));
    knopf->setPalette(pal);
  });
}

Rueckfrage rueckfrageBauen(QWidget* eltern, const QString& frage, const QString& erklaerung, const QString& ja,
                           bool zerstoerend) {
  auto* box = new QMessageBox(QMessageBox::Warning, frage, frage, QMessageBox::NoButton, eltern);
  box->setTextFormat(Qt::PlainText);  // names from the server stay text
  box->setInformativeText(erklaerung);
  // The box deletes itself and its buttons on closing; the pointers in the returned Rueckfrage
  // must not be used after that.
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* jaKnopf = box->addButton(ja, zerstoerend ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  jaKnopf->setObjectName(QStringLiteral("bestaetigen"));
  if (zerstoerend) alsZerstoerend(jaKnopf);
  auto* nein = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
  nein->setObjectName(QStringLiteral("abbrechen"));
  box->setDefaultButton(nein);
  box->setEscapeButton(nein);
  return {box, jaKnopf, nein};
}

LoeschKnopf::LoeschKnopf(const QString& titel, const QString& symbol, QWidget* eltern) : QPushButton(titel, eltern) {
  setObjectName(QStringLiteral("loeschKnopf"));
  alsZerstoerend(this);
  // The icon gets its red when it is built, so a new colour needs a new icon. symbol is captured
  // by copy, since the parameter may be gone when the callback runs.
  farbenFolgen(this, [this, symbol] { setIcon(Symbol::icon(symbol, standardFarbe(Standardfarbe::rot))); });
}

QAction* LoeschKnopf::eintrag(QMenu* menue, const QString& titel, const QString& symbol, const QString& name,
                              std::function<void()> aktion) {
  // The symbol's red is set now, the text's only when a Kontextmenue paints the entry; in a plain
  // QMenu the text keeps its usual colour.
  auto* a = menue->addAction(Symbol::icon(symbol, standardFarbe(Standardfarbe::rot)), titel);
  a->setObjectName(name);
  a->setProperty("destruktiv", true);
  QObject::connect(a, &QAction::triggered, menue, std::move(aktion));
  return a;
}

}  // namespace vqkit
