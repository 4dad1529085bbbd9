#pragma once
// The status line under a folder page (live connection and last update) and
// the storage gauge. What they show is a pure function of the session's
// fields; the widgets only draw it and follow the session.

#include <QColor>
#include <QDateTime>
#include <QLabel>
#include <QString>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QProgressBar;

namespace vqkit {

class SessionModel;

struct StandZeileInhalt {
  enum class Farbe { sekundaer, orange };
  bool sichtbar = false;
  QString text;
  QString symbol;  // empty: no symbol
  Farbe farbe = Farbe::sekundaer;
  QString hilfe;   // tooltip and accessibility hint
  friend bool operator==(const StandZeileInhalt&, const StandZeileInhalt&) = default;
};

// listeAktuell: the folder on display shows its latest listing (the
// session's `listeAktuell`); only then is it "synchronisiert".
StandZeileInhalt standZeileInhalt(const std::optional<QString>& liveFehler, bool isLive, bool listeAktuell,
                                  const std::optional<bool>& liveAngeboten, const std::optional<QDateTime>& stand,
                                  const QString& brandName);

class StandZeile : public QLabel {
  Q_OBJECT
 public:
  explicit StandZeile(SessionModel* session, QWidget* eltern = nullptr);
  void zeigen(const StandZeileInhalt& inhalt);
  const StandZeileInhalt& inhalt() const { return inhalt_; }

 private:
  StandZeileInhalt inhalt_;
};

struct SpeicherAnzeigeInhalt {
  bool sichtbar = false;
  bool balken = false;
  double wert = 0;  // 0 … 1
  bool orange = false;
  QString text;
  friend bool operator==(const SpeicherAnzeigeInhalt&, const SpeicherAnzeigeInhalt&) = default;
};

// The bar follows the server's percent (limited to 0 … 1; NaN counts as 0).
SpeicherAnzeigeInhalt speicherAnzeigeInhalt(const std::optional<varnelcore::UserQuota>& quota);

class SpeicherAnzeige : public QWidget {
  Q_OBJECT
 public:
  explicit SpeicherAnzeige(SessionModel* session, QWidget* eltern = nullptr);
  void zeigen(const SpeicherAnzeigeInhalt& inhalt);
  const SpeicherAnzeigeInhalt& inhalt() const { return inhalt_; }
  QProgressBar* balken() const { return balken_; }

 private:
  SpeicherAnzeigeInhalt inhalt_;
  QProgressBar* balken_;
  QLabel* text_;
};

}  // namespace vqkit
