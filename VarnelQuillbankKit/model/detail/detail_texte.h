#pragma once
// What the detail sheet and its pages show, as pure functions: the first
// usable public link, a link's summary, the activity texts, the permission
// labels, the information rows, and the public-link editor's opening state
// and save step. Tested as tables, without windows.

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

// The first link of the list that has not expired and whose download limit
// is not used up. An unreadable expiry counts as none; a limit of 0 or
// below as no limit.
std::optional<varnelcore::PublicLink> ersterGueltigerLink(const std::vector<varnelcore::PublicLink>& links,
                                                          const QDateTime& jetzt = QDateTime::currentDateTimeUtc());

// "mit Passwort · 1 Download von 5 · bis …" (two or three items).
QString linkZusammenfassung(const varnelcore::PublicLink& link,
                            const QDateTime& jetzt = QDateTime::currentDateTimeUtc());

// The German label, the row title and the symbol of an activity key, and
// the details with a size rewritten ("Size: 2048 bytes" → "Größe 2 kB").
QString aktivitaetsText(const QString& aktion);
QString aktivitaetsTitel(const QString& aktion);
QString aktivitaetsSymbol(const QString& aktion);
QString aktivitaetsDetails(const QString& details);

// The three permissions in the order they are offered, and their labels.
const std::vector<varnelcore::SharePermission>& alleRechte();
QString rechtText(varnelcore::SharePermission recht);
// The same permission as one word ("Ansehen"), for a row that names it after
// the recipient.
QString rechtWort(varnelcore::SharePermission recht);
// "Benutzer <id>" when the share carries no name.
QString empfaengerName(const varnelcore::Share& share);

// What the information rows need from the session.
struct OrtKontext {
  QString rootName;
  qint64 currentFolderId = 0;
  std::optional<QString> letzterPfadName;  // the breadcrumb's last entry
};
using InfoZeile = std::pair<QString, QString>;

// Whether the file counts as locked: the loaded lock state when there is
// one, else the file record.
bool giltAlsGesperrt(const varnelcore::FileItem& datei, const std::optional<varnelcore::LockStatus>& lock);
// The author of the current version, else of the first listed one.
std::optional<QString> versionsAutor(const varnelcore::FileItem& datei,
                                     const std::vector<varnelcore::FileVersion>& versions);
std::optional<QString> ortDerDatei(const varnelcore::FileItem& datei, const OrtKontext& ort);
QString ortDesOrdners(const varnelcore::Folder& ordner, const OrtKontext& ort);
std::vector<InfoZeile> dateiInfoZeilen(const varnelcore::FileItem& datei,
                                       const std::vector<varnelcore::FileVersion>& versions,
                                       const std::optional<varnelcore::LockStatus>& lock, const OrtKontext& ort);
std::vector<InfoZeile> ordnerInfoZeilen(const varnelcore::Folder& ordner, const OrtKontext& ort);

// The public-link editor's state. `limit` is kept apart from the stepper,
// so that a stored limit beyond the stepper's range survives untouched.
struct LinkEditorStand {
  bool anfangMitAblauf = false;
  QDateTime anfangAblauf;
  bool mitAblauf = false;
  QDateTime ablauf;
  bool ablaufBearbeitet = false;  // the picker was edited by the user
  bool mitPasswort = false;
  QString passwort;  // as typed, never trimmed
  bool mitLimit = false;
  qint64 limit = 10;
};
LinkEditorStand linkEditorAnfang(const varnelcore::PublicLink& link,
                                 const QDateTime& jetzt = QDateTime::currentDateTimeUtc());
// A link that gets a password for the first time needs one.
bool linkSpeichernErlaubt(const varnelcore::PublicLink& link, const LinkEditorStand& s);

// What "Speichern" hands on: the password (absent keeps it, "" removes it),
// the expiry in server time ("" for none) and the limit (0 for none).
struct LinkAenderung {
  std::optional<QString> passwort;
  QString ablauf;
  qint64 limit = 0;
  friend bool operator==(const LinkAenderung&, const LinkAenderung&) = default;
};
LinkAenderung linkSpeichern(const varnelcore::PublicLink& link, const LinkEditorStand& s);

}  // namespace vqkit
