/*
 * Shows how current the listing is and how full the storage is. For each of the two displays a
 * function without side effects maps the state to a content struct, and zeigen() keeps that struct
 * and applies it to the widget. Session signals run the mapping again, while a change of colour
 * scheme only replays the kept struct, because colours are resolved inside zeigen(). Without a
 * session the widgets start hidden and change only through calls to zeigen() from outside.
 */
#include "VarnelQuillbankKit/design/status.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

namespace {
// Joins a headline and the time of the last update; it is appended only where such a time exists.
const QString kMittelpunkt = QStringLiteral(" \u00b7 Stand ");

// The moment is converted to local time before its time of day is taken, otherwise a UTC timestamp
// would show the UTC clock.
QString uhrzeit(const QDateTime& d) { return QLocale().toString(d.toLocalTime().time(), QLocale::ShortFormat); }

// The gauge's bar to assistive technology: a progress bar with its percent
// as text and without a value to set. (The desktop's bus bridge offers
// "Increase" and "Decrease" on every element that has a value interface.)
class GaugeZugang : public QAccessibleWidget {
 public:
  explicit GaugeZugang(QProgressBar* balken) : QAccessibleWidget(balken, QAccessible::ProgressBar) {}
  QString text(QAccessible::Text art) const override {
    if (art != QAccessible::Value) return QAccessibleWidget::text(art);
    const auto* b = static_cast<const QProgressBar*>(widget());
    // At least 1, so that a range with equal ends does not divide by zero. With the gauge's range
    // of 0 to 1000, a value of 455 is 45.5 and rounds to "46 %".
    const int spanne = std::max(1, b->maximum() - b->minimum());
    const int prozent = static_cast<int>(std::lround(100.0 * (b->value() - b->minimum()) / spanne));
    return QLocale().toString(prozent) + QStringLiteral(" %");
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }
};

// Qt offers objects to the installed factories by class name, and nullptr passes the request on.
// The check of the parent limits the special form to the bar of a SpeicherAnzeige; other progress
// bars keep their usual interface.
QAccessibleInterface* gaugeZugang(const QString& klasse, QObject* objekt) {
  if (klasse != QLatin1String("QProgressBar") || !objekt || !qobject_cast<SpeicherAnzeige*>(objekt->parent()))
    return nullptr;
  return new GaugeZugang(static_cast<QProgressBar*>(objekt));
}

// The bar, with its accessible form known before anything can ask for it.
QProgressBar* gaugeBalken(QWidget* eltern) {
  // The comma expression makes the installation part of the static's initialiser, so it runs with
  // the first bar and is not repeated for later ones.
  static const bool eingerichtet = (QAccessible::installFactory(gaugeZugang), true);
  (void)eingerichtet;
  auto* balken = new QProgressBar(eltern);
  balken->setAccessibleName(QStringLiteral("Speicherbelegung"));
  return balken;
}
}  // namespace

// The first matching case wins. An error comes before everything else, even while isLive is true.
// A live channel with an outdated list matches neither of the two middle cases and falls through
// to the plain time of the last update. If nothing matches, the default content is returned, which
// is invisible.
StandZeileInhalt standZeileInhalt(const std::optional<QString>& liveFehler, bool isLive, bool listeAktuell,
                                  const std::optional<bool>& liveAngeboten, const std::optional<QDateTime>& stand,
                                  const QString& brandName) {
  using F = StandZeileInhalt::Farbe;
  const QString zeit = stand ? uhrzeit(*stand) : QString();
  if (liveFehler) {
    return {true, QStringLiteral("Live-Verbindung gestört") + (stand ? kMittelpunkt + zeit : QString()),
            QStringLiteral("exclamationmark.icloud"), F::orange, *liveFehler};
  }
  // Rows left from before a failed listing are not in step with the server,
  // however well the live channel works: they are as of the last listing.
  if (isLive && listeAktuell)
    return {true, QStringLiteral("Mit ") + brandName + QStringLiteral(" synchronisiert"), {}, F::sekundaer, {}};
  // An unset liveAngeboten counts as not offered, so a missing connection is reported only once
  // the offer is known.
  if (!isLive && liveAngeboten.value_or(false)) {
    return {true, QStringLiteral("Getrennt") + (stand ? kMittelpunkt + zeit : QString()), QStringLiteral("icloud.slash"),
            F::orange, {}};
  }
  if (stand) return {true, QStringLiteral("Aktualisiert um ") + zeit, {}, F::sekundaer, {}};
  return {};
}

StandZeile::StandZeile(SessionModel* session, QWidget* eltern) : QLabel(eltern) {
  setObjectName(QStringLiteral("standZeile"));
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setFont(schrift(TextStil::footnote));
  zeigen({});
  connect(&Farbschema::instanz(), &Farbschema::geaendert, this, [this] { zeigen(inhalt_); });
  if (!session) return;
  // The connections use this widget as their context and therefore end with it. The captured
  // session pointer is used only here in the constructor and when the session itself emits.
  auto neu = [this, session] {
    zeigen(standZeileInhalt(session->liveFehler(), session->isLive(), session->listeAktuell(),
                            session->liveAngeboten(), session->stand(), session->brandName()));
  };
  for (auto signal : {&SessionModel::liveFehlerChanged, &SessionModel::isLiveChanged,
                      &SessionModel::listeAktuellChanged, &SessionModel::liveAngebotenChanged,
                      &SessionModel::standChanged, &SessionModel::serverInfoChanged})
    connect(session, signal, this, neu);
  // Signals report changes only, so the present state has to be fetched once.
  neu();
}

void StandZeile::zeigen(const StandZeileInhalt& inhalt) {
  // On a replay after a scheme change the argument is inhalt_ itself; this is then a
  // self-assignment and leaves the content as it was.
  inhalt_ = inhalt;
  setVisible(inhalt.sichtbar);  // nothing to say takes no room
  const QColor farbe =
      inhalt.farbe == StandZeileInhalt::Farbe::orange ? standardFarbe(Standardfarbe::orange) : sekundaerFarbe();
  QString html;
  if (!inhalt.symbol.isEmpty()) {
    // The symbol as an inline picture keeps it on the text's line when it wraps.
    const int k = fontMetrics().height();
    // Rendered in device pixels but laid out in logical ones: with k = 16 and a ratio of 2 the PNG
    // measures 32 by 32, and the img tag shows it at 16.
    const QPixmap pm = Symbol::pixmap(inhalt.symbol, k, farbe, devicePixelRatioF());
    html = QStringLiteral("<img src=\"data:image/png;base64,%1\" width=%2 height=%2 style=\"vertical-align:middle\"> ");
    QByteArray png;
    QBuffer puffer(&png);
    puffer.open(QIODevice::WriteOnly);
    pm.save(&puffer, "PNG");
    // Chaining arg() works here because base64 contains no percent sign that the second call could
    // take for a placeholder.
    html = html.arg(QString::fromLatin1(png.toBase64())).arg(k);
  }
  setTextFormat(Qt::RichText);
  // All three strings go into a single arg() call, so a "%2" inside the text stays as it is.
  // Escaping is needed because the label reads rich text and would take a "<" in the brand name
  // for markup.
  setText(QStringLiteral("<span style=\"color:%1\">%2%3</span>")
              .arg(farbe.name(QColor::HexArgb), html, inhalt.text.toHtmlEscaped()));
  setToolTip(tipText(inhalt.hilfe));
  setAccessibleName(inhalt.text);
  setAccessibleDescription(inhalt.hilfe);
}

SpeicherAnzeigeInhalt speicherAnzeigeInhalt(const std::optional<varnelcore::UserQuota>& quota) {
  if (!quota) return {};
  SpeicherAnzeigeInhalt i;
  i.sichtbar = true;
  const QString belegt = byteText(quota->used_bytes);
  // Without a positive quota there is nothing to measure against, so only the used amount is shown
  // and the bar stays hidden.
  if (quota->quota_bytes < 1) {
    i.text = belegt + QStringLiteral(" belegt");
    return i;
  }
  double x = quota->percent / 100.0;
  // std::clamp() would let NaN through, and rounding it to an integer in zeigen() has no defined
  // result.
  if (std::isnan(x)) x = 0;
  i.wert = std::clamp(x, 0.0, 1.0);
  i.balken = true;
  // Judged after the limiting: 92.5 percent gives 0.925 and orange, 120 percent gives a full bar
  // in orange, 89 percent keeps the accent colour.
  i.orange = i.wert >= 0.9;
  i.text = belegt + QStringLiteral(" von ") + byteText(quota->quota_bytes) + QStringLiteral(" belegt");
  return i;
}

SpeicherAnzeige::SpeicherAnzeige(SessionModel* session, QWidget* eltern)
    : QWidget(eltern), balken_(gaugeBalken(this)), text_(new QLabel(this)) {
  setObjectName(QStringLiteral("speicherAnzeige"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(6);
  spalte->addWidget(balken_);
  spalte->addWidget(text_);
  // Must come before the first zeigen(), which scales by 1000: QProgressBar ignores values outside
  // its range, and 456 would not fit the default of 0 to 100.
  balken_->setRange(0, 1000);
  balken_->setTextVisible(false);
  balken_->setMaximumHeight(static_cast<int>(skaliert(6)));
  text_->setFont(schrift(TextStil::footnote));
  zeigen({});
  connect(&Farbschema::instanz(), &Farbschema::geaendert, this, [this] { zeigen(inhalt_); });
  if (!session) return;
  auto neu = [this, session] { zeigen(speicherAnzeigeInhalt(session->quota())); };
  connect(session, &SessionModel::quotaChanged, this, neu);
  neu();
}

void SpeicherAnzeige::zeigen(const SpeicherAnzeigeInhalt& inhalt) {
  inhalt_ = inhalt;
  setVisible(inhalt.sichtbar);
  balken_->setVisible(inhalt.balken);
  balken_->setValue(static_cast<int>(std::lround(inhalt.wert * 1000)));
  QPalette pal = balken_->palette();
  pal.setColor(QPalette::Highlight, inhalt.orange ? standardFarbe(Standardfarbe::orange) : Gestaltung::instanz().akzent());
  balken_->setPalette(pal);
  QPalette tp = text_->palette();
  tp.setColor(QPalette::WindowText, sekundaerFarbe());
  text_->setPalette(tp);
  text_->setText(inhalt.text);
  setAccessibleName(inhalt.text);
  balken_->setAccessibleDescription(inhalt.text);
}

}  // namespace vqkit
