/*
 * Reads the server's UTC timestamps and words them relative to a given moment. The three relative
 * texts share one path: parseServerDate tidies the text and hands it to leseServerDatum, tagVon
 * sorts the result into today, yesterday or another day, and the caller picks the wording. Moments
 * stay in UTC until a day or time of day is needed, and are then converted to the system time
 * zone. Formats come from the default QLocale, so deutschWennOhneSprache affects texts made after
 * it has run.
 */
#include "VarnelQuillbankKit/model/basis/datum.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QLocale>

namespace vqkit {

const QTimeZone& utcTimeZone() {
  static const QTimeZone utc(QByteArrayLiteral("UTC"));
  return utc;
}

namespace {

// Digits only, no sign or blanks.
bool zahl(QStringView t, qsizetype von, qsizetype laenge, int& wert) {
  // There is no bounds check here: von + laenge must lie within t, which leseServerDatum ensures
  // by first requiring 19 characters. On false, wert may hold a partial number.
  wert = 0;
  for (qsizetype i = von; i < von + laenge; ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') return false;
    wert = wert * 10 + (c - u'0');
  }
  return true;
}

bool leerzeichenOderTab(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QDate ortsDatum(const QDateTime& d) { return d.toTimeZone(QTimeZone::systemTimeZone()).date(); }

enum class Tag { heute, gestern, anderer };

Tag tagVon(const QDateTime& d, const QDateTime& jetzt) {
  const QDate tag = ortsDatum(d);
  const QDate heute = ortsDatum(jetzt);
  if (tag == heute) return Tag::heute;
  // This steps back one calendar day, not 24 hours, so days of 23 or 25 hours at a clock change
  // are still told apart correctly. A date after today counts as anderer.
  const QDate gestern = heute.addDays(-1);
  if (gestern.isValid() && tag == gestern) return Tag::gestern;
  return Tag::anderer;
}

}  // namespace

std::optional<QDateTime> leseServerDatum(QStringView t) {
  // yyyy-MM-dd HH:mm:ss
  if (t.size() != 19) return std::nullopt;
  if (t[4] != u'-' || t[7] != u'-' || t[10] != u' ' || t[13] != u':' || t[16] != u':') return std::nullopt;
  int y, mo, d, h, mi, s;
  if (!zahl(t, 0, 4, y) || !zahl(t, 5, 2, mo) || !zahl(t, 8, 2, d) || !zahl(t, 11, 2, h) || !zahl(t, 14, 2, mi) ||
      !zahl(t, 17, 2, s))
    return std::nullopt;
  // Digits alone are not enough: "2023-02-30" passes zahl() but QDate rejects it, and QTime
  // likewise rejects hour 24 or second 60.
  const QDate datum(y, mo, d);
  const QTime zeit(h, mi, s);
  if (y < 1 || !datum.isValid() || !zeit.isValid()) return std::nullopt;
  // Built in UTC directly: going through local time would shift times that
  // fall into a daylight-saving gap.
  return QDateTime(datum, zeit, utcTimeZone());
}

std::optional<QDateTime> parseServerDate(const QString& text) {
  QStringView v(text);
  // The range from a to e excludes e; a text of nothing but blanks ends with a == e, becomes empty
  // and fails the length test below.
  qsizetype a = 0, e = v.size();
  while (a < e && leerzeichenOderTab(v[a])) ++a;
  while (e > a && leerzeichenOderTab(v[e - 1])) --e;
  v = v.sliced(a, e - a);
  // Fractions of seconds are cut off; a trailing "Z" stands after them, so
  // it only matters when there is no fraction.
  if (const qsizetype punkt = v.indexOf(u'.'); punkt >= 0)
    v = v.left(punkt);
  else if (v.endsWith(u'Z'))
    v.chop(1);
  if (v.size() != 19) return std::nullopt;  // also keeps huge texts cheap
  // "2024-03-05T14:03:00.250Z" was cut at the point to 19 characters and becomes "2024-03-05
  // 14:03:00" here. The length is unchanged, so the strict reader's fixed positions fit.
  QString t = v.toString();
  t.replace(u'T', u' ');
  return leseServerDatum(t);
}

QString zeitText(const QDateTime& d) {
  return QLocale().toString(d.toTimeZone(QTimeZone::systemTimeZone()).time(), QLocale::ShortFormat);
}

QString zweistelligesFormat(const QString& kurz) {
  // The format is consumed in runs of one repeated character: "d.M.yyyy" splits into d . M . yyyy
  // and comes out as "dd.MM.yy". Runs of three or more d or M stand for names and are copied.
  QString aus;
  qsizetype i = 0;
  while (i < kurz.size()) {
    const QChar c = kurz[i];
    if (c == u'\'') {  // quoted literal: copied as it stands
      // Letters inside quotes are text, not fields, and must not be doubled. A quote that is not
      // closed reaches to the end of the format.
      const qsizetype ende = kurz.indexOf(u'\'', i + 1);
      const qsizetype bis = ende < 0 ? kurz.size() : ende + 1;
      aus += kurz.mid(i, bis - i);
      i = bis;
      continue;
    }
    qsizetype n = 1;
    while (i + n < kurz.size() && kurz[i + n] == c) ++n;
    if (c == u'd' && n <= 2)
      aus += QStringLiteral("dd");
    else if (c == u'M' && n <= 2)
      aus += QStringLiteral("MM");
    else if (c == u'y')
      aus += QStringLiteral("yy");
    else
      aus += kurz.mid(i, n);
    i += n;
  }
  return aus;
}

QString twoDigitDateText(const QDateTime& d) {
  const QLocale l;
  return l.toString(d.toTimeZone(QTimeZone::systemTimeZone()).date(), zweistelligesFormat(l.dateFormat(QLocale::ShortFormat)));
}

QString relativeDateText(const QString& text, bool mitZeit, const QDateTime& jetzt) {
  const auto d = parseServerDate(text);
  if (!d) return text;
  switch (tagVon(*d, jetzt)) {
    case Tag::heute: return QStringLiteral("Heute, ") + zeitText(*d);
    case Tag::gestern: return QStringLiteral("Gestern, ") + zeitText(*d);
    case Tag::anderer: break;
  }
  return mitZeit ? twoDigitDateText(*d) + QStringLiteral(", ") + zeitText(*d) : twoDigitDateText(*d);
}

QString shortRelativeTimeText(const QString& text, const QDateTime& jetzt) {
  const auto d = parseServerDate(text);
  if (!d) return text;
  switch (tagVon(*d, jetzt)) {
    case Tag::heute: return QStringLiteral("heute ") + zeitText(*d);
    case Tag::gestern: return QStringLiteral("gestern ") + zeitText(*d);
    case Tag::anderer: break;
  }
  return twoDigitDateText(*d);
}

QString longRelativeDateText(const QString& text, const QDateTime& jetzt) {
  const auto d = parseServerDate(text);
  if (!d) return text;
  switch (tagVon(*d, jetzt)) {
    case Tag::heute: return QStringLiteral("Heute um ") + zeitText(*d);
    case Tag::gestern: return QStringLiteral("Gestern um ") + zeitText(*d);
    case Tag::anderer: break;
  }
  // The long date without its weekday: drop the weekday field and the
  // separator after it ("dddd, d. MMMM yyyy" → "d. MMMM yyyy").
  const QLocale l;
  QString format = l.dateFormat(QLocale::LongFormat);
  // Without "dddd" in the locale's long format nothing is removed and the format is used as it is.
  if (const qsizetype w = format.indexOf(QStringLiteral("dddd")); w >= 0) {
    qsizetype ende = w + 4;
    while (ende < format.size() && (format[ende] == u',' || format[ende] == u' ')) ++ende;
    format.remove(w, ende - w);
  }
  // Some formats put the weekday last: "d MMMM yyyy, dddd" leaves "d MMMM yyyy, ", whose blank and
  // then comma have to go as well.
  format = format.trimmed();
  if (format.endsWith(u',')) format.chop(1);
  const QDate tag = d->toTimeZone(QTimeZone::systemTimeZone()).date();
  return l.toString(tag, format) + QStringLiteral(" um ") + zeitText(*d);
}

bool qtTexteDeutsch() {
  // The app speaks German whatever the system's language: Qt's own texts too.
  static QTranslator* uebersetzer = nullptr;
  if (uebersetzer) return true;
  // The application object must exist by now: it becomes the translator's owner and installs it.
  auto* neu = new QTranslator(QCoreApplication::instance());
  if (!neu->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete neu;
    return false;
  }
  QCoreApplication::installTranslator(neu);
  // Remembered only after a successful load, so a failed call can be repeated later, while a call
  // after success does not install a second translator.
  uebersetzer = neu;
  return true;
}

void deutschWennOhneSprache() {
  // Other system languages keep their own date and number formats; only the missing language is
  // replaced.
  if (QLocale::system().name() == QLatin1String("C")) QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

}  // namespace vqkit
