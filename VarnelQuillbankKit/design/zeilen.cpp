/*
 * Paints file and folder rows straight onto a QPainter and computes the height they need. Both
 * painters lay the selection under the row, inset the frame, and then choose between a stacked
 * layout for accessibility text sizes and a side-by-side one. Name and second line go through
 * textSpalte, whose returned bottom edge tells the folder row where its star goes. zeilenHoehe
 * repeats the paddings and gaps of these layouts as numbers, so a change to one has to be made in
 * the other.
 */
#include "VarnelQuillbankKit/design/zeilen.h"

#include <QFontMetricsF>
#include <QPainter>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/merkmale.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/vorschau.h"

namespace vqkit {

namespace {
const QString kPunkt = QStringLiteral(" \u00b7 ");
constexpr double kRand = 16;

double abstand(TextStil s) { return QFontMetricsF(schrift(s)).lineSpacing(); }
double polster() { return barrierefreieGroesse() ? 6 : 2; }
}  // namespace

// The caller passes the present time, so the relative date does not depend on a clock read here.
// An extra text that is set but empty still adds its separator.
QString dateiZeileDetail(const varnelcore::FileItem& d, const std::optional<QString>& zusatz, const QDateTime& jetzt) {
  QString t = relativeDateText(QString::fromStdString(d.updated_at), false, jetzt) + kPunkt + byteText(d.size);
  if (zusatz) t += kPunkt + *zusatz;
  return t;
}

double zeilenVorschauKante() { return vorschauKante({48, 86.4, std::nullopt, Qt::AlignCenter}); }

double zeilenHoehe() {
  const double k = zeilenVorschauKante();
  // Reserves the full number of name lines whatever the name needs, which keeps row heights equal.
  // The 2 is the gap textSpalte leaves above the second line.
  const double text = namenZeilenHoechstens() * abstand(TextStil::body) + 2 + abstand(TextStil::footnote);
  // The 6 is the gap between preview and text in the stacked layout. The additional footnote line
  // leaves room under the text, where a folder's star is drawn.
  if (barrierefreieGroesse()) return polster() * 2 + k + 6 + text + abstand(TextStil::footnote);
  // The taller part decides: a preview of 48 beside 60 of text gives 2 · 2 + 60 = 64.
  return polster() * 2 + std::max(k, text);
}

namespace {

void auswahl(QPainter& p, const QRectF& r, const ZeilenZustand& z) {
  if (!z.ausgewaehlt) return;
  QColor c = Gestaltung::instanz().akzent();
  c.setAlphaF(0.18f);
  p.fillRect(r, c);
}

}  // namespace

// Measures first and draws afterwards, because centring needs the total height. A text of 50 in a
// frame of 60 starts 5 below the top; without a second line the name is centred alone.
double textSpalte(QPainter& p, const QRectF& r, qint64 id, const QString& name, const QString& zweite, bool mittig) {
  const QFont nameSchrift = schrift(TextStil::body);
  const NamenZeilen namen = namenZeilen(id, name, nameSchrift, r.width(), namenZeilenHoechstens());
  const QFont klein = schriftGleicheZiffern(TextStil::footnote);
  const double zweiteHoehe = zweite.isEmpty() ? 0 : 2 + QFontMetricsF(klein).lineSpacing();
  const double hoehe = namen.hoehe() + zweiteHoehe;
  const double y = mittig ? r.top() + (r.height() - hoehe) / 2 : r.top();
  p.setFont(nameSchrift);
  p.setPen(primaerFarbe());
  zeichneNamenZeilen(p, QRectF(r.left(), y, r.width(), namen.hoehe()), namen, false);
  if (zweite.isEmpty()) return y + namen.hoehe();
  p.setFont(klein);
  p.setPen(sekundaerFarbe());
  const QFontMetricsF fm(klein);
  // drawText with a point expects the baseline, hence the ascent on top of the line's upper edge.
  // What does not fit is elided at the end.
  p.drawText(QPointF(r.left(), y + namen.hoehe() + 2 + fm.ascent()), fm.elidedText(zweite, Qt::ElideRight, r.width()));
  return y + hoehe;
}

void zeichneDateiZeile(QPainter& p, const QRectF& rahmen, const varnelcore::FileItem& d,
                       const std::optional<QString>& zusatz, const QDateTime& jetzt, const ZeilenZustand& z) {
  // Takes the whole frame, before the margins come off, so the highlight reaches the row's edges;
  // it is painted first to lie under the content.
  auswahl(p, rahmen, z);
  const QRectF r = rahmen.adjusted(kRand, polster(), -kRand, -polster());
  const double k = zeilenVorschauKante();
  const DateiMerkmaleInhalt merkmale = dateiMerkmale(d);
  const double merkmalBreite = dateiMerkmaleBreite(merkmale);
  const QString detail = dateiZeileDetail(d, zusatz, jetzt);
  const QString name = QString::fromStdString(d.name);
  if (barrierefreieGroesse()) {
    // Preview and badges on one line, name and details below.
    const QRectF oben(r.left(), r.top(), r.width(), k);
    zeichneDateiVorschau(p, QRectF(oben.left(), oben.top(), k, k), d, z.bild, z.anteil, Qt::AlignLeft | Qt::AlignVCenter);
    zeichneDateiMerkmale(p, oben, merkmale);
    textSpalte(p, QRectF(r.left(), r.top() + k + 6, r.width(), r.height() - k - 6), d.id, name, detail, false);
    return;
  }
  const QRectF bild(r.left(), r.center().y() - k / 2, k, k);
  zeichneDateiVorschau(p, bild, d, z.bild, z.anteil, Qt::AlignCenter);
  const double textLinks = bild.right() + 14;
  // The badges' width and a gap of 8 are kept free only if there are badges. The lower bound of 1
  // below keeps the text width positive in very narrow rows.
  const double textRechts = r.right() - (merkmalBreite > 0 ? merkmalBreite + 8 : 0);
  textSpalte(p, QRectF(textLinks, r.top(), std::max(1.0, textRechts - textLinks), r.height()), d.id, name, detail, true);
  zeichneDateiMerkmale(p, r, merkmale);
}

void zeichneOrdnerZeile(QPainter& p, const QRectF& rahmen, qint64 id, const QString& name,
                        const std::optional<QString>& zusatz, bool favorit, const ZeilenZustand& z) {
  auswahl(p, rahmen, z);
  QRectF r = rahmen.adjusted(kRand, polster(), -kRand, -polster());
  const double k = zeilenVorschauKante();
  const double stern = skaliert(stilGroesse(TextStil::caption)) * 1.2;
  const QColor gelb = standardFarbe(Standardfarbe::gelb);
  if (z.mitPfeil) {
    const double pfeil = skaliert(stilGroesse(TextStil::caption));
    Symbol::zeichnen(p, QRectF(r.right() - pfeil, r.center().y() - pfeil / 2, pfeil, pfeil), QStringLiteral("chevron.right"),
                     tertiaerFarbe());
    // Shortens the working frame, so the text and the star both end left of the chevron.
    r.setRight(r.right() - pfeil - 8);
  }
  // The folder is the same id space as files only within its own kind; the
  // layout cache keys folders apart.
  const qint64 schluessel = -1 - id;
  if (barrierefreieGroesse()) {
    zeichneOrdnerSymbol(p, QRectF(r.left(), r.top(), k, k), Qt::AlignLeft | Qt::AlignVCenter);
    double y = r.top() + k + 6;
    // The bottom edge varies with the number of name lines and with the second line, so the star's
    // position has to come from what was drawn.
    const double unten =
        textSpalte(p, QRectF(r.left(), y, r.width(), r.bottom() - y), schluessel, name, zusatz.value_or(QString()), false);
    // Below the name, with no space before it.
    if (favorit) Symbol::zeichnen(p, QRectF(r.left(), unten + 2, stern, stern), QStringLiteral("star.fill"), gelb);
    return;
  }
  zeichneOrdnerSymbol(p, QRectF(r.left(), r.center().y() - k / 2, k, k), Qt::AlignCenter);
  const double textLinks = r.left() + k + 14;
  // Here the star stands at the right edge, so its width and a gap of 8 are taken from the text
  // beforehand.
  const double textRechts = r.right() - (favorit ? stern + 8 : 0);
  textSpalte(p, QRectF(textLinks, r.top(), std::max(1.0, textRechts - textLinks), r.height()), schluessel, name,
             zusatz.value_or(QString()), true);
  if (favorit) Symbol::zeichnen(p, QRectF(r.right() - stern, r.center().y() - stern / 2, stern, stern), QStringLiteral("star.fill"), gelb);
}

}  // namespace vqkit
