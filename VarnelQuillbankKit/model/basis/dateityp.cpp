/*
 * Sorts a file into a kind by its MIME type and lower-cased extension, and turns the kind's colour
 * slot into a real colour on request. dateityp() runs down a chain of tests and returns at the
 * first hit, so the order of the tests is part of the result. A Dateityp keeps the slot and not a
 * QColor, which is why the same value yields the right shade after a switch between light and
 * dark.
 */
#include "VarnelQuillbankKit/model/basis/dateityp.h"

#include <initializer_list>

namespace vqkit {

QColor Dateityp::farbWert() const { return farbWert(Farbschema::instanz().dunkel()); }

QColor Dateityp::farbWert(bool dunkel) const {
  switch (farbe) {
    case Farbe::rot: return standardFarbe(Standardfarbe::rot, dunkel);
    case Farbe::gruen: return standardFarbe(Standardfarbe::gruen, dunkel);
    case Farbe::lila: return standardFarbe(Standardfarbe::lila, dunkel);
    case Farbe::pink: return standardFarbe(Standardfarbe::pink, dunkel);
    // The one slot without a light and a dark shade: tables keep this green in both schemes.
    case Farbe::tabelle: return QColor::fromRgbF(0.13f, 0.55f, 0.30f);
    case Farbe::orange: return standardFarbe(Standardfarbe::orange, dunkel);
    case Farbe::blau: return standardFarbe(Standardfarbe::blau, dunkel);
    case Farbe::braun: return standardFarbe(Standardfarbe::braun, dunkel);
    case Farbe::grau: return standardFarbe(Standardfarbe::grau, dunkel);
  }
  // Reached only if farbe holds a value outside the enumerators; without a default in the switch,
  // compilers can warn about a forgotten one.
  return standardFarbe(Standardfarbe::grau, dunkel);
}

QString endungVon(const QString& name) {
  // Without a "/" lastIndexOf gives -1, so mid(0) keeps the whole name.
  const QString letzte = name.mid(name.lastIndexOf(u'/') + 1);
  const qsizetype punkt = letzte.lastIndexOf(u'.');
  // "a.tar.gz" gives "gz", ".profile" has its dot at 0 and gives nothing, and "name." gives an
  // empty text too.
  if (punkt <= 0) return {};
  return letzte.mid(punkt + 1);
}

namespace {
// The comparison is exact and e arrives in lower case, so the list entries must be lower case as
// well.
bool eines(const QString& e, std::initializer_list<const char*> liste) {
  for (const char* x : liste)
    if (e == QLatin1String(x)) return true;
  return false;
}
}  // namespace

Dateityp dateityp(const QString& mime, const QString& name) {
  using F = Dateityp::Farbe;
  const QString m = mime.toLower();
  const QString e = endungVon(name).toLower();
  auto typ = [](const char* s, F f, QString b) { return Dateityp{QLatin1String(s), f, std::move(b)}; };
  if (m == QLatin1String("application/pdf") || e == QLatin1String("pdf"))
    return typ("doc.richtext.fill", F::rot, QStringLiteral("PDF-Dokument"));
  if (m.startsWith(QLatin1String("image/"))) return typ("photo.fill", F::gruen, QStringLiteral("Bild"));
  if (m.startsWith(QLatin1String("video/"))) return typ("film.fill", F::lila, QStringLiteral("Video"));
  if (m.startsWith(QLatin1String("audio/"))) return typ("waveform", F::pink, QStringLiteral("Audio"));
  // The extension lists stand before the "text/" test on purpose: "text/csv" with "a.csv" becomes
  // "Tabelle" here and would otherwise end as "Text".
  if (eines(e, {"xls", "xlsx", "csv", "numbers", "ods", "tsv"}))
    return typ("tablecells.fill", F::tabelle, QStringLiteral("Tabelle"));
  if (eines(e, {"ppt", "pptx", "key", "odp"}))
    return typ("rectangle.on.rectangle.angled.fill", F::orange, QStringLiteral("Präsentation"));
  if (eines(e, {"doc", "docx", "pages", "odt", "rtf"})) return typ("doc.fill", F::blau, QStringLiteral("Textdokument"));
  if (eines(e, {"zip", "tar", "gz", "tgz", "7z", "rar", "bz2", "xz"}))
    return typ("doc.zipper", F::braun, QStringLiteral("Archiv"));
  if (eines(e, {"dmg", "exe", "msi", "pkg", "iso", "apk", "ipa", "deb", "rpm", "appimage"}))
    return typ("shippingbox.fill", F::grau, QStringLiteral("Programm"));
  if (eines(e, {"swift", "kt", "rs", "cs", "js", "ts", "py", "php", "json", "xml", "html", "css", "sh", "yml", "yaml"}))
    return typ("chevron.left.forwardslash.chevron.right", F::grau, QStringLiteral("Quelltext"));
  if (m.startsWith(QLatin1String("text/"))) return typ("doc.text.fill", F::grau, QStringLiteral("Text"));
  if (eines(e, {"txt", "md", "log"})) return typ("doc.text.fill", F::grau, QStringLiteral("Text"));
  return typ("doc.fill", F::grau, QStringLiteral("Datei"));
}

}  // namespace vqkit
