/*
 * Turns core records into the German strings and label/value rows of a detail view, and a public
 * link into editor state and back into a change. Nothing is remembered between calls: each result
 * follows from the arguments, among them the folder context and, for links, the current time.
 * Helpers that can fail to find a value return an empty optional, and the file rows then leave
 * that row out. The editor state has to come from linkEditorAnfang before linkSpeichern gets it,
 * because saving compares the switch with its value at opening.
 */
#include "VarnelQuillbankKit/model/detail/detail_texte.h"

#include <QLocale>
#include <QStringList>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/datum.h"

namespace vqkit {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The pointers refer to string literals, so rows can be handed out by address without anyone
// owning them.
struct AktivitaetsZeile {
  const char* schluessel;
  const char* text;
  const char* symbol;
};
// Keys as the server sends them; the first match wins.
constexpr AktivitaetsZeile kAktivitaeten[] = {
    {"upload", "hochgeladen", "arrow.up.circle"},
    {"version_upload", "neue Fassung hochgeladen", "arrow.up.circle"},
    {"download", "heruntergeladen", "arrow.down.circle"},
    {"download_version", "ältere Fassung heruntergeladen", "arrow.down.circle"},
    {"delete", "gelöscht", "trash"},
    {"restore", "wiederhergestellt", "arrow.uturn.backward.circle"},
    {"rename", "umbenannt", "pencil"},
    {"move", "verschoben", "folder"},
    {"copy", "kopiert", "folder"},
    {"share", "freigegeben", "person.2"},
    {"unshare", "Freigabe entfernt", "person.2"},
    {"public_link_create", "öffentlichen Link erstellt", "link"},
    {"public_link_update", "öffentlichen Link geändert", "link"},
    {"public_link_revoke", "öffentlichen Link widerrufen", "link"},
    {"public_link_view", "über öffentlichen Link angesehen", "link"},
    {"public_link_download", "über öffentlichen Link heruntergeladen", "arrow.down.circle"},
    {"lock", "gesperrt", "lock"},
    {"unlock", "entsperrt", "lock"},
};

// Returns the address of a row in the constant table, valid for the whole run, or nullptr for a
// key the table lacks. Both callers have their own fallback for that.
const AktivitaetsZeile* aktivitaet(const QString& aktion) {
  for (const auto& z : kAktivitaeten)
    if (aktion == QString::fromUtf8(z.schluessel)) return &z;
  return nullptr;
}

}  // namespace

// List order decides: the search stops at the first link that passes both tests and returns a copy
// of it.
std::optional<varnelcore::PublicLink> ersterGueltigerLink(const std::vector<varnelcore::PublicLink>& links,
                                                          const QDateTime& jetzt) {
  for (const auto& l : links) {
    if (l.expires_at) {
      const auto bis = parseServerDate(q(*l.expires_at));
      // Strictly earlier: a link that expires exactly at `jetzt` still counts.
      if (bis && *bis < jetzt) continue;
    }
    // With a limit of 5, a count of 4 passes and a count of 5 is skipped.
    if (l.download_limit && *l.download_limit >= 1 && l.download_count >= *l.download_limit) continue;
    return l;
  }
  return std::nullopt;
}

QString linkZusammenfassung(const varnelcore::PublicLink& link, const QDateTime& jetzt) {
  QStringList teile;
  if (link.password_set) teile << QStringLiteral("mit Passwort");
  // Only exactly 1 takes the singular; 0 gives "0 Downloads".
  QString downloads = link.download_count == 1 ? QStringLiteral("1 Download")
                                               : QString::number(link.download_count) + QStringLiteral(" Downloads");
  if (link.download_limit && *link.download_limit > 0)
    downloads += QStringLiteral(" von ") + QString::number(*link.download_limit);
  teile << downloads;
  // An empty expiry string means the same as an absent one. Any other text goes to the date
  // formatter as it stands.
  if (link.expires_at && !link.expires_at->empty())
    teile << QStringLiteral("bis ") + longRelativeDateText(q(*link.expires_at), jetzt);
  else
    teile << QStringLiteral("ohne Ablauf");
  return teile.join(QStringLiteral(" · "));
}

// An unknown key comes back unchanged, so a new server action still shows something.
QString aktivitaetsText(const QString& aktion) {
  const auto* z = aktivitaet(aktion);
  return z ? QString::fromUtf8(z->text) : aktion;
}

QString aktivitaetsTitel(const QString& aktion) {
  const QString l = aktivitaetsText(aktion);
  // Text equal to the key marks an unknown action, which keeps its spelling. "upload" becomes
  // "hochgeladen", differs from its key and goes on to be "Hochgeladen".
  if (l == aktion || l.isEmpty()) return l;
  // Upper-casing may turn one character into several.
  return l.left(1).toUpper() + l.mid(1);
}

QString aktivitaetsSymbol(const QString& aktion) {
  const auto* z = aktivitaet(aktion);
  return z ? QString::fromUtf8(z->symbol) : QStringLiteral("circle");
}

QString aktivitaetsDetails(const QString& details) {
  // Empty parts are dropped, so doubled spaces between the words still give three parts.
  const QStringList teile = details.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (teile.size() == 3 && teile[0] == QLatin1String("Size:") && teile[2] == QLatin1String("bytes")) {
    bool ok = false;
    const qint64 n = teile[1].toLongLong(&ok, 10);
    // Digits that do not fit 64 bits, or a word such as "abc", leave `ok` false, and the details
    // are returned untouched.
    if (ok) return QStringLiteral("Größe ") + byteText(n);
  }
  return details;
}

// The list is built at the first call and shared afterwards, so the reference may be kept.
const std::vector<varnelcore::SharePermission>& alleRechte() {
  static const std::vector<varnelcore::SharePermission> r = {
      varnelcore::SharePermission::View, varnelcore::SharePermission::Download, varnelcore::SharePermission::Edit};
  return r;
}

namespace {
// A permission's two labels: what the picker offers ("Kann …") and the
// word a row's second line ends with.
struct RechtWorte {
  const char16_t* text;
  const char16_t* wort;
};
// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new permission. The return after it catches a value outside the enumeration and labels it as
// viewing.
RechtWorte worteVon(varnelcore::SharePermission recht) {
  switch (recht) {
    case varnelcore::SharePermission::View: return {u"Kann ansehen", u"Ansehen"};
    case varnelcore::SharePermission::Download: return {u"Kann herunterladen", u"Herunterladen"};
    case varnelcore::SharePermission::Edit: return {u"Kann bearbeiten", u"Bearbeiten"};
  }
  return {u"Kann ansehen", u"Ansehen"};
}
}  // namespace

QString rechtText(varnelcore::SharePermission recht) { return QString::fromUtf16(worteVon(recht).text); }

QString rechtWort(varnelcore::SharePermission recht) { return QString::fromUtf16(worteVon(recht).wort); }

QString empfaengerName(const varnelcore::Share& share) {
  if (share.shared_with_name) return q(*share.shared_with_name);
  // With neither name nor id the text is "Benutzer 0".
  return QStringLiteral("Benutzer ") + QString::number(share.shared_with.value_or(0));
}

// A loaded state wins in both directions: if it says unlocked, the file counts as unlocked even
// while its record still says locked.
bool giltAlsGesperrt(const varnelcore::FileItem& datei, const std::optional<varnelcore::LockStatus>& lock) {
  return lock ? lock->locked : datei.is_locked;
}

std::optional<QString> versionsAutor(const varnelcore::FileItem& datei,
                                     const std::vector<varnelcore::FileVersion>& versions) {
  for (const auto& v : versions)
    if (v.version_nr == datei.current_version) {
      if (v.created_by_name) return q(*v.created_by_name);
      // Leaves the loop only. A current version without an author name ends up at the same
      // fallback as a list that lacks the current version.
      break;
    }
  if (!versions.empty() && versions.front().created_by_name) return q(*versions.front().created_by_name);
  return std::nullopt;
}

// Folder id 0 stands for the root. Of the other folders only the open one has a known name, the
// last breadcrumb entry; for the rest the result is empty.
std::optional<QString> ortDerDatei(const varnelcore::FileItem& datei, const OrtKontext& ort) {
  if (datei.folder_id == 0) return ort.rootName;
  if (datei.folder_id == ort.currentFolderId) return ort.letzterPfadName;
  return std::nullopt;
}

// Outer slashes go first, so they leave no empty steps: with the root name "Dateien",
// "/Projekte/Plan/" becomes "Dateien › Projekte › Plan". A missing path, or one of slashes only,
// gives the root name alone.
QString ortDesOrdners(const varnelcore::Folder& ordner, const OrtKontext& ort) {
  QString rest = ordner.path ? q(*ordner.path) : QString();
  while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
  while (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
  if (rest.isEmpty()) return ort.rootName;
  return ort.rootName + QStringLiteral(" › ") + rest.replace(QLatin1Char('/'), QStringLiteral(" › "));
}

std::vector<InfoZeile> dateiInfoZeilen(const varnelcore::FileItem& datei,
                                       const std::vector<varnelcore::FileVersion>& versions,
                                       const std::optional<varnelcore::LockStatus>& lock, const OrtKontext& ort) {
  std::vector<InfoZeile> z;
  z.emplace_back(QStringLiteral("Art"), dateityp(q(datei.mime_type), q(datei.name)).bezeichnung);
  z.emplace_back(QStringLiteral("Größe"), byteText(datei.size));
  // A single known dimension is not shown; the row needs both.
  if (datei.width && datei.height)
    z.emplace_back(QStringLiteral("Abmessungen"),
                   QString::number(*datei.width) + QStringLiteral(" × ") + QString::number(*datei.height) +
                       QStringLiteral(" px"));
  z.emplace_back(QStringLiteral("Erstellt"), longRelativeDateText(q(datei.created_at)));
  z.emplace_back(QStringLiteral("Geändert"), longRelativeDateText(q(datei.updated_at)));
  if (auto autor = versionsAutor(datei, versions)) z.emplace_back(QStringLiteral("Geändert von"), *autor);
  if (auto wo = ortDerDatei(datei, ort)) z.emplace_back(QStringLiteral("Ort"), *wo);
  // The name can come only from the loaded state. When just the file record says locked, or the
  // state has no name, the row reads "ja".
  if (giltAlsGesperrt(datei, lock))
    z.emplace_back(QStringLiteral("Gesperrt"), lock && lock->user_name ? QStringLiteral("von ") + q(*lock->user_name)
                                                                        : QStringLiteral("ja"));
  return z;
}

std::vector<InfoZeile> ordnerInfoZeilen(const varnelcore::Folder& ordner, const OrtKontext& ort) {
  std::vector<InfoZeile> z;
  z.emplace_back(QStringLiteral("Art"), QStringLiteral("Ordner"));
  // Without a stored path the row is left out, whereas a path of "/" yields the root name.
  if (ordner.path && !ordner.path->empty()) z.emplace_back(QStringLiteral("Ort"), ortDesOrdners(ordner, ort));
  z.emplace_back(QStringLiteral("Erstellt"), longRelativeDateText(q(ordner.created_at)));
  z.emplace_back(QStringLiteral("Geändert"), longRelativeDateText(q(ordner.updated_at)));
  return z;
}

LinkEditorStand linkEditorAnfang(const varnelcore::PublicLink& link, const QDateTime& jetzt) {
  LinkEditorStand s;
  const bool gespeichert = link.expires_at && !link.expires_at->empty();
  s.anfangMitAblauf = gespeichert;
  std::optional<QDateTime> gelesen;
  if (gespeichert) gelesen = parseServerDate(q(*link.expires_at));
  // A stored expiry that cannot be read leaves the switch on and puts the picker at seven days
  // from now. That date is only a proposal: linkSpeichern returns the stored text unless the user
  // edits the picker.
  s.anfangAblauf = gelesen ? *gelesen : jetzt.addDays(7);
  s.mitAblauf = s.anfangMitAblauf;
  s.ablauf = s.anfangAblauf;
  s.mitPasswort = link.password_set;
  // Absent, 0 and negative limits all open with the switch off and 10 as the proposed value.
  const qint64 w = link.download_limit.value_or(0);
  s.mitLimit = w > 0;
  s.limit = w > 0 ? w : 10;
  return s;
}

// Refuses one case only: password switched on, none stored, nothing typed. With a stored password
// an empty field is fine, since linkSpeichern then keeps the old one.
bool linkSpeichernErlaubt(const varnelcore::PublicLink& link, const LinkEditorStand& s) {
  return !(s.mitPasswort && !link.password_set && s.passwort.isEmpty());
}

LinkAenderung linkSpeichern(const varnelcore::PublicLink& link, const LinkEditorStand& s) {
  LinkAenderung a;
  if (s.mitPasswort) {
    // Switched on with nothing typed leaves the field absent, which keeps the stored password.
    if (!s.passwort.isEmpty()) a.passwort = s.passwort;
  } else if (link.password_set) {
    // The optional is set but its string is empty, which asks for removal. A link that had no
    // password never gets here and stays absent.
    a.passwort = QString();
  }
  // Unchanged: the switch as at opening and the picker untouched (a stored
  // time with seconds is no change by itself).
  const bool unveraendert = s.mitAblauf == s.anfangMitAblauf && !s.ablaufBearbeitet;
  // Hands back the stored text itself, without a trip through QDateTime, so its seconds and even
  // an unreadable value survive. Otherwise the picker's time is converted to UTC before
  // formatting, or the expiry is cleared.
  if (unveraendert)
    a.ablauf = link.expires_at ? q(*link.expires_at) : QString();
  else if (s.mitAblauf)
    a.ablauf = s.ablauf.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  else
    a.ablauf = QString();
  a.limit = s.mitLimit ? s.limit : 0;
  return a;
}

}  // namespace vqkit
