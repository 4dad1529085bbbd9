#pragma once
// The server's brand logo, loaded from the address the server names; the
// name text (or nothing) stands in while there is no logo.
//
// The address comes from the server, so the load is kept narrow: http and
// https only (redirects too), no credentials or cookies, TLS verified (with
// the extra roots of QUILLBANK_EXTRA_CA_FILE when set), at most 4 MiB.

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vqkit {

class SessionModel;

class MarkenLogo : public QWidget {
  Q_OBJECT
 public:
  enum class Zustand { leer, laedt, geladen, fehlgeschlagen };
  static constexpr qint64 kHoechstBytes = 4 * 1024 * 1024;

  MarkenLogo(std::optional<QUrl> adresse, QString name, double hoehe, bool nameAlsErsatz, QWidget* eltern = nullptr);
  // The logo of the session's server for the current colour scheme.
  MarkenLogo(SessionModel* session, double hoehe, bool nameAlsErsatz, QWidget* eltern = nullptr);

  static bool erlaubteAdresse(const QUrl& url);

  Zustand zustand() const { return zustand_; }
  // Shows the name text (failure or no address with nameAlsErsatz).
  bool zeigtNamen() const;
  QSize sizeHint() const override;

 signals:
  void zustandGeaendert();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void laden(const QUrl& url);
  void fertig(QNetworkReply* antwort);
  void setZustand(Zustand z);

  QString name_;
  double hoehe_;
  bool nameAlsErsatz_;
  Zustand zustand_ = Zustand::leer;
  QImage bild_;
  QNetworkAccessManager* netz_ = nullptr;
};

}  // namespace vqkit
