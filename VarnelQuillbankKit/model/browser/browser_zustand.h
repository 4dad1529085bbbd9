#pragma once
// The browser's navigation and search state, without widgets: the path, the
// pending jump, the last requested folder and the debounced search. The
// view binds to its signals; tests drive it directly.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/browser/ort.h"

namespace vqkit {



class BrowserZustand : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString suche READ suche WRITE setSuche NOTIFY sucheChanged)
  Q_PROPERTY(bool suchAktiv READ suchAktiv WRITE setSuchAktiv NOTIFY suchAktivChanged)
  Q_PROPERTY(bool suchOffen READ suchOffen WRITE setSuchOffen NOTIFY suchOffenChanged)

 public:
  BrowserZustand(SessionModel* session, bool mitSpeicherorten, Pfad anfang, QObject* eltern = nullptr);

  SessionModel* session() const { return session_; }
  bool mitSpeicherorten() const { return mitSpeicherorten_; }
  const Pfad& pfad() const { return pfad_; }
  // Replaces the path; a change runs pfadGeaendert.
  void setPfad(Pfad neu);
  void oeffnen(const Ort& ort);  // pushes
  bool zurueck();                // pops; false at the root

  const QString& suche() const { return suche_; }
  void setSuche(QString wert);
  bool suchAktiv() const { return suchAktiv_; }
  void setSuchAktiv(bool wert);
  bool suchOffen() const { return suchOffen_; }
  void setSuchOffen(bool wert);
  // A non-blank search text: the pages show the hits instead of their content.
  bool sucht() const;
  // The last text the session answered successfully (a failed search
  // keeps the hits of the one before).
  const std::optional<QString>& beantwortet() const { return beantwortet_; }
  // The search button: switches the search on and presents the field.
  void einschalten();
  // Ctrl+F: as the button, or only presents the field when already on.
  void tastenSuche();
  std::optional<qint64> wartetAufSprung() const { return wartetAufSprung_; }
  std::optional<qint64> angefordert() const { return angefordert_; }

  // The pause after the last key before the search runs (tests shorten it).
  void setSuchPause(int ms) { suchTakt_.setInterval(ms); }

  void pfadGeaendert(const Pfad& neu);
  void ordnerLaden(qint64 id);
  void sprungGeaendert(std::optional<qint64> neu);
  void springen(qint64 id);
  void breadcrumbGeaendert();
  void pfadAusBreadcrumb();
  void seiteSichtbar(const std::optional<OrdnerZiel>& ziel);
  void sucheBeenden();
  // Restarts the debounce; blank text clears the session's hits at once.
  void sucheAusfuehren();

 signals:
  void pfadChanged();
  void sucheChanged();
  void suchAktivChanged();
  void suchOffenChanged();
  void wartetAufSprungChanged();
  void beantwortetChanged();
  // The debounced search starts with this text.
  void sucheGestartet(const QString& text);

 private:
  void sucheSchliessen();
  void setWartetAufSprung(std::optional<qint64> wert);
  void suchen();

  QPointer<SessionModel> session_;
  const bool mitSpeicherorten_;
  Pfad pfad_;
  QString suche_;
  bool suchAktiv_ = false;
  bool suchOffen_ = false;
  std::optional<qint64> wartetAufSprung_;
  std::optional<qint64> angefordert_;
  std::optional<QString> beantwortet_;
  QList<qint64> breadcrumbIds_;
  QTimer suchTakt_;
};

}  // namespace vqkit
