/*
 * Turns server records into the rows, labels and symbols of the grouped, shared and device
 * sections. The functions keep no state and work on their arguments alone, so they can be called
 * in any order. Optional record fields are tested before use, and a missing name or time becomes a
 * fixed placeholder text.
 */
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"

#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"

namespace vqkit {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The letter keeps equal numbers of different kinds apart: file 12 gives "f12", folder 12 gives
// "o12". A share wins over its item, so share 7 on file 12 gives "s7". Records with none of the
// three all get the same "?".
QString sharedEntryId(const varnelcore::SharedEntry& e) {
  if (e.share) return QStringLiteral("s") + QString::number(e.share->id);
  if (e.file) return QStringLiteral("f") + QString::number(e.file->id);
  if (e.folder) return QStringLiteral("o") + QString::number(e.folder->id);
  return QStringLiteral("?");
}

// Two passes put the folders before the files while each group keeps the order of the list.
QList<SammelEintrag> favoritenEintraege(const Liste<varnelcore::FavoriteEntry>& favoriten) {
  QList<SammelEintrag> eintraege;
  for (const auto& f : favoriten)
    if (f.folder) eintraege.append(SammelEintrag(*f.folder, std::nullopt));
  for (const auto& f : favoriten)
    if (f.file) eintraege.append(SammelEintrag(*f.file, std::nullopt));
  return eintraege;
}

QList<SammelEintrag> geteiltEintraege(const Liste<varnelcore::SharedEntry>& geteilt) {
  QList<SammelEintrag> eintraege;
  for (const auto& e : geteilt) {
    std::optional<QString> zusatz;
    if (e.share && e.share->shared_by_name) zusatz = QStringLiteral("von ") + q(*e.share->shared_by_name);
    // A record with neither file nor folder adds no row, so the result can be shorter than the
    // input and its positions need not match.
    if (e.file)
      eintraege.append(SammelEintrag(*e.file, zusatz));
    else if (e.folder)
      eintraege.append(SammelEintrag(*e.folder, zusatz));
  }
  return eintraege;
}

QString zuletztFuss(std::size_t anzahl) {
  // A list at the limit may have been cut off, so the footer then names the number: 199 entries
  // give the plain text, 200 the one with the count.
  if (anzahl < std::size_t(kZuletztGrenze)) return QStringLiteral("Zuletzt geändert");
  return QStringLiteral("Die ") + QString::number(kZuletztGrenze) + QStringLiteral(" zuletzt geänderten Dateien");
}

QString geteiltName(const varnelcore::SharedEntry& e) {
  if (e.file) return q(e.file->name);
  if (e.folder) return q(e.folder->name);
  return QStringLiteral("?");
}

std::optional<QString> geteiltZeile(const varnelcore::SharedEntry& e) {
  if (!e.share) return std::nullopt;
  const QString an = e.share->shared_with_name ? q(*e.share->shared_with_name) : QStringLiteral("?");
  return QStringLiteral("an ") + an + QStringLiteral(" · ") + rechtWort(e.share->permission);
}

QString widerrufenNachricht(const varnelcore::Share& s) {
  const QString wer = s.shared_with_name ? isoliert(q(*s.shared_with_name)) : QStringLiteral("Der Empfänger");
  // The fallback does not pass through zitat, so its quotation marks stand in the literal.
  const QString was = s.item_name ? zitat(q(*s.item_name)) : QStringLiteral("„das Element“");
  return wer + QStringLiteral(" kommt danach nicht mehr an ") + was + QStringLiteral(".");
}

QString geraeteSymbol(const QString& plattform) {
  // Compared in lower case, so "iOS" and "ios" get the same symbol. A new platform needs an entry
  // here and in plattformName.
  const QString p = plattform.toLower();
  if (p == u"ios" || p == u"android") return QStringLiteral("iphone");
  if (p == u"macos" || p == u"mac") return QStringLiteral("laptopcomputer");
  if (p == u"windows" || p == u"linux") return QStringLiteral("desktopcomputer");
  if (p == u"web") return QStringLiteral("globe");
  return QStringLiteral("questionmark.circle");
}

QString plattformName(const QString& plattform) {
  const QString p = plattform.toLower();
  if (p == u"ios") return QStringLiteral("iPhone/iPad");
  if (p == u"macos" || p == u"mac") return QStringLiteral("Mac");
  if (p == u"android") return QStringLiteral("Android");
  if (p == u"windows") return QStringLiteral("Windows");
  if (p == u"linux") return QStringLiteral("Linux");
  if (p == u"web") return QStringLiteral("Browser");
  // An unknown platform is shown as it was given, not in the lower-case form used for comparing.
  return plattform;
}

QString geraeteZeile(const varnelcore::AuthToken& t, const QDateTime& jetzt) {
  const QString zuletzt = t.last_used_at
                              ? QStringLiteral("zuletzt aktiv ") + shortRelativeTimeText(q(*t.last_used_at), jetzt)
                              : QStringLiteral("noch nicht benutzt");
  return plattformName(q(t.platform)) + QStringLiteral(" · ") + zuletzt;
}

}  // namespace vqkit
