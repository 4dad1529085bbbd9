/*
 * Turns a server address into a short, repeatable identifier by trimming it and hashing what
 * remains.
 */
#include "VarnelQuillbankKit/session/domain_kennung.h"

#include <QCryptographicHash>

namespace vqkit {
namespace {
// Tab is a control character, not a space separator, so the category test alone would miss it.
bool wegzuschneiden(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }
}  // namespace

QString adresseGetrimmt(const QString& adresse) {
  qsizetype anfang = 0;
  qsizetype ende = adresse.size();
  while (anfang < ende && wegzuschneiden(adresse[anfang])) ++anfang;
  while (ende > anfang && wegzuschneiden(adresse[ende - 1])) --ende;
  return adresse.mid(anfang, ende - anfang);
}

QString domainKennung(const QString& getrimmteAdresse) {
  const QByteArray digest = QCryptographicHash::hash(getrimmteAdresse.toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("vrn-") + QString::fromLatin1(digest.left(8).toHex());
}

std::string domainKennungFuerAdresse(const std::string& adresse) {
  const QString getrimmt = adresseGetrimmt(QString::fromStdString(adresse));
  // Stops here because domainKennung would produce an identifier for empty text as well.
  if (getrimmt.isEmpty()) return {};
  return domainKennung(getrimmt).toStdString();
}

}  // namespace vqkit
