/*
 * Lists the account's sign-ins and draws each as a two-line row with a symbol and, for this
 * device, a badge. The rows are read from the session by index on each call, so laden only starts
 * the load and sessionsChanged triggers neuZeigen. Signing a device out runs from menue through a
 * confirmation to revokeSession; zuWiderrufen_ holds the token in question until the second
 * callback clears it.
 */
#include "VarnelQuillbankKit/shell/sessions_view.h"

#include <QListView>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// One line, elided at the right; a long server text stays on its line.
void einzeilig(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& farbe) {
  p.setFont(f);
  p.setPen(farbe);
  const QFontMetricsF m(f);
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, m.elidedText(text, Qt::ElideRight, r.width()));
}

}  // namespace

QList<MenueAktion> geraeteMenue(const varnelcore::AuthToken& t, std::function<void(varnelcore::AuthToken)> abmelden) {
  // The device in use gets an empty menu, so it cannot be signed out from here.
  if (t.is_current) return {};
  // The token is captured by value: the entry stays usable when the session's list is replaced
  // meanwhile.
  return {{QStringLiteral("Abmelden"), QStringLiteral("xmark.circle"), true, [t, abmelden] { abmelden(t); }}};
}

SessionsView::SessionsView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Keine Geräte"), QStringLiteral("laptopcomputer.and.iphone"),
                                      QString(), nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::sitzungen));
  liste_->setAccessibleName(abschnittsTitel(AppSection::sitzungen, QString()));
  connect(s, &SessionModel::sessionsChanged, this, &SessionsView::neuZeigen);
  neuZeigen();
}

QString SessionsView::tooltip(int z) const {
  // z is not checked here: it has to be from 0 to zeilen() - 1.
  const auto& t = session_->sessions()[std::size_t(z)];
  return q(t.device_name) + QStringLiteral("\n") + geraeteZeile(t, QDateTime::currentDateTimeUtc());
}

QString SessionsView::zugangsText(int z) const {
  const auto& t = session_->sessions()[std::size_t(z)];
  // The badge exists only as paint, so its words are added here: the parts read as name, "Dieses
  // Gerät", device line.
  QStringList teile{q(t.device_name)};
  if (t.is_current) teile << QStringLiteral("Dieses Gerät");
  teile << geraeteZeile(t, QDateTime::currentDateTimeUtc());
  return teile.join(QStringLiteral(", "));
}

int SessionsView::zeilen() const { return int(session_->sessions().size()); }
bool SessionsView::leer() const { return session_->sessions().empty(); }
int SessionsView::zeilenHoehe() const { return int(skaliert(52)); }

std::optional<QString> SessionsView::fussText() const {
  if (leer()) return std::nullopt;
  return QString::fromUtf8(kGeraeteFuss);
}

void SessionsView::laden() {
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadSessions(); });
}

QList<MenueAktion> SessionsView::menue(int zeile) {
  if (zeile < 0 || zeile >= zeilen()) return {};
  return geraeteMenue(session_->sessions()[std::size_t(zeile)], [this](varnelcore::AuthToken t) {
    zuWiderrufen_ = t;
    // The id is copied into the confirming callback, so it does not depend on zuWiderrufen_ or on
    // the row still existing.
    fragen(QStringLiteral("Gerät abmelden?"),
           zitat(q(t.device_name)) + QStringLiteral(" muss sich danach neu anmelden."),
           QStringLiteral("Abmelden"),
           [this, id = t.id] {
             QPointer<SessionModel> s(session_);
             starte([s, id] { return s->revokeSession(id); });
           },
           [this] { zuWiderrufen_.reset(); });
  });
}

void SessionsView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  if (zeile >= zeilen()) return;
  const auto& t = session_->sessions()[std::size_t(zeile)];
  const QRectF r = QRectF(rahmen).adjusted(16, 4, -16, -4);
  const double k = skaliert(stilGroesse(TextStil::title2));
  // The symbol is centred in a column 36 wide: with k = 24, 6 remain on each side.
  Symbol::zeichnen(p, QRectF(r.left() + (36 - k) / 2, r.center().y() - k / 2, k, k), geraeteSymbol(q(t.platform)),
                   Gestaltung::instanz().akzent());
  double rechts = r.right();
  if (t.is_current) {
    const QString abzeichen = QStringLiteral("Dieses Gerät");
    const QFont f = schrift(TextStil::caption, QFont::DemiBold);
    const QFontMetricsF m(f);
    // The capsule adds 8 left and right and 3 above and below the text. With a text 80 wide and
    // r.right() at 400 it runs from 304 to 400, and the device text ends at 296.
    const QRectF kapsel(r.right() - m.horizontalAdvance(abzeichen) - 16, r.center().y() - m.height() / 2 - 3,
                        m.horizontalAdvance(abzeichen) + 16, m.height() + 6);
    QColor fuell = sekundaerFarbe();
    // Scaling the alpha keeps a translucent colour's own share: 0.5 becomes 0.06.
    fuell.setAlphaF(fuell.alphaF() * 0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fuell);
    p.drawRoundedRect(kapsel, kapsel.height() / 2, kapsel.height() / 2);
    p.setFont(f);
    p.setPen(sekundaerFarbe());
    p.drawText(kapsel, Qt::AlignCenter, abzeichen);
    rechts = kapsel.left() - 8;
  }
  const double x = r.left() + 36 + 12;
  // At least 1 wide, so a narrow window or a wide badge gives no negative width.
  const QRectF text(x, r.top(), std::max(1.0, rechts - x), r.height());
  // The name takes the upper half, the device line the lower: a row 52 high leaves 44, so 22 each.
  const double h = text.height() / 2;
  einzeilig(p, QRectF(text.left(), text.top(), text.width(), h), q(t.device_name), schrift(TextStil::body),
        primaerFarbe());
  einzeilig(p, QRectF(text.left(), text.top() + h, text.width(), h), geraeteZeile(t, QDateTime::currentDateTimeUtc()),
        schrift(TextStil::subheadline), sekundaerFarbe());
}

}  // namespace vqkit
