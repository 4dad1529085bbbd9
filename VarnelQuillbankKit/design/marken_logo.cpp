/*
 * Fetches a brand picture over HTTP, keeps the decoded image and paints it, or paints the name as
 * text when that is allowed and no picture is there. One state value steers size, painting and the
 * name fallback. A load goes from the address check through the network request to the finished
 * handler, which ends in either the loaded or the failed state. The session variant repeats this
 * whole path whenever the server info or the colour scheme changes.
 */
#include "VarnelQuillbankKit/design/marken_logo.h"

#include <QFontMetrics>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSslConfiguration>
#include <QSslCertificate>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// Used for the first address and again for each redirect target. The scheme is compared in lower
// case, and an address without a host is refused.
bool MarkenLogo::erlaubteAdresse(const QUrl& url) {
  const QString s = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (s == QLatin1String("http") || s == QLatin1String("https"));
}

MarkenLogo::MarkenLogo(std::optional<QUrl> adresse, QString name, double hoehe, bool nameAlsErsatz, QWidget* eltern)
    : QWidget(eltern), name_(std::move(name)), hoehe_(hoehe), nameAlsErsatz_(nameAlsErsatz) {
  setObjectName(QStringLiteral("markenLogo"));
  setAccessibleName(name_);
  // An address that is refused sets the failed state here, before a caller can connect to the
  // signal, so read the state once after construction.
  if (adresse) laden(*adresse);
}

MarkenLogo::MarkenLogo(SessionModel* session, double hoehe, bool nameAlsErsatz, QWidget* eltern)
    : MarkenLogo(session->logoURL(Farbschema::instanz().dunkel() ? Helligkeit::dunkel : Helligkeit::hell),
                 session->brandName(), hoehe, nameAlsErsatz, eltern) {
  // Another server or scheme: the logo is loaded anew, as a new view would.
  QPointer<SessionModel> s(session);
  // The scheme object can outlive the session, so the lambda holds a guarded pointer and does
  // nothing once the session is gone.
  auto neu = [this, s] {
    if (!s) return;
    name_ = s->brandName();
    setAccessibleName(name_);
    // Picture, manager and state are all reset first, so without a new address the widget falls
    // back to the name or to nothing.
    bild_ = {};
    if (netz_) netz_->deleteLater();
    netz_ = nullptr;
    zustand_ = Zustand::leer;
    if (auto url = s->logoURL(Farbschema::instanz().dunkel() ? Helligkeit::dunkel : Helligkeit::hell))
      laden(*url);
    // Starting a load sets the loading state without telling anyone; this call announces it, and
    // also the empty state when there is no address.
    setZustand(zustand_);
  };
  connect(session, &SessionModel::serverInfoChanged, this, neu);
  connect(&Farbschema::instanz(), &Farbschema::geaendert, this, neu);
}

bool MarkenLogo::zeigtNamen() const {
  return nameAlsErsatz_ && (zustand_ == Zustand::leer || zustand_ == Zustand::fehlgeschlagen);
}

void MarkenLogo::setZustand(Zustand z) {
  zustand_ = z;
  // The size hint depends on the state, so the layout has to ask again before the repaint.
  updateGeometry();
  update();
  emit zustandGeaendert();
}

void MarkenLogo::laden(const QUrl& url) {
  if (!erlaubteAdresse(url)) {
    setZustand(Zustand::fehlgeschlagen);
    return;
  }
  netz_ = new QNetworkAccessManager(this);
  netz_->setCookieJar(nullptr);
  // With this policy a redirect is followed only after the handler below emits redirectAllowed.
  netz_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkRequest anfrage(url);
  anfrage.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  anfrage.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  anfrage.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  anfrage.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  anfrage.setMaximumRedirectsAllowed(5);
  anfrage.setTransferTimeout(15000);
  if (const QByteArray ca = qgetenv("QUILLBANK_EXTRA_CA_FILE"); !ca.isEmpty()) {
    // Starts from the default configuration, so the extra certificates add to the usual roots
    // instead of replacing them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(ca)));
    anfrage.setSslConfiguration(tls);
  }
  QNetworkReply* antwort = netz_->get(anfrage);
  zustand_ = Zustand::laedt;
  const bool verschluesselt = url.scheme().toLower() == QLatin1String("https");
  connect(antwort, &QNetworkReply::redirected, antwort, [antwort, verschluesselt](const QUrl& ziel) {
    // Only to the web: never to "file:" or another scheme, and from https
    // only to https (the plain leg could bring any picture).
    if (erlaubteAdresse(ziel) && (!verschluesselt || ziel.scheme().toLower() == QLatin1String("https")))
      emit antwort->redirectAllowed();
    else
      antwort->abort();
  });
  connect(antwort, &QNetworkReply::downloadProgress, antwort, [antwort](qint64 empfangen, qint64 gesamt) {
    // The total is -1 while the length is unknown, so the received count is checked as well. An
    // abort also ends in the finished signal and so in the failed state.
    if (empfangen > kHoechstBytes || gesamt > kHoechstBytes) antwort->abort();
  });
  connect(antwort, &QNetworkReply::finished, this, [this, antwort] { fertig(antwort); });
}

void MarkenLogo::fertig(QNetworkReply* antwort) {
  // This runs from the reply's own signal, so the reply may only be deleted later, not here.
  antwort->deleteLater();
  QImage bild;
  // Checks the size once more on the complete reply; exactly 4 MiB still passes. An error, an
  // oversized reply or undecodable data all leave the image null.
  if (antwort->error() == QNetworkReply::NoError && antwort->bytesAvailable() <= kHoechstBytes)
    bild.loadFromData(antwort->read(kHoechstBytes));
  if (bild.isNull()) {
    setZustand(Zustand::fehlgeschlagen);
    return;
  }
  bild_ = std::move(bild);
  setZustand(Zustand::geladen);
}

QSize MarkenLogo::sizeHint() const {
  if (zeigtNamen()) {
    const QFontMetrics fm(schrift(TextStil::title2, QFont::DemiBold));
    return {fm.horizontalAdvance(name_), fm.height()};
  }
  if (zustand_ == Zustand::leer || zustand_ == Zustand::fehlgeschlagen) return {0, 0};
  const double h = hoehe_;
  // While loading, the full 200 is reserved. Afterwards the width follows the picture: 300 x 100
  // at height 40 gives 120, and 600 x 100 would give 240 and is cut to 200.
  double w = 200;
  if (zustand_ == Zustand::geladen && bild_.height() > 0)
    w = std::min(200.0, h * bild_.width() / bild_.height());
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void MarkenLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (zeigtNamen()) {
    p.setFont(schrift(TextStil::title2, QFont::DemiBold));
    p.setPen(primaerFarbe());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, name_);
    return;
  }
  if (zustand_ != Zustand::geladen) return;  // loading: an empty area of the same frame
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fits the picture into the box without distortion: 600 x 100 in 200 x 40 becomes 200 x 33.3,
  // centred with the rest left free.
  const QSizeF g = QSizeF(bild_.size()).scaled(QSizeF(std::min(200, width()), std::min<double>(hoehe_, height())),
                                               Qt::KeepAspectRatio);
  p.drawImage(QRectF(QPointF((width() - g.width()) / 2, (height() - g.height()) / 2), g), bild_);
}

}  // namespace vqkit
