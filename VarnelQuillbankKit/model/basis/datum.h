#pragma once
// Date texts. The server writes times as "yyyy-MM-dd HH:mm:ss" in UTC; the
// user sees short German texts in his own time zone ("Heute, 14:03",
// "Gestern, 09:10", "05.03.24").
//
// Pure apart from reading the current locale and time zone; safe on any
// thread. A text that cannot be read as a date comes back unchanged.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace vqkit {

const QTimeZone& utcTimeZone();

// Strict reading of "yyyy-MM-dd HH:mm:ss" in UTC: the whole text must match
// and name a real date and time; nothing otherwise.
std::optional<QDateTime> leseServerDatum(QStringView text);

// Spaces and tabs trimmed (not line breaks), every "T" made a blank, one
// trailing "Z" dropped, fractions of seconds cut off, then read strictly.
std::optional<QDateTime> parseServerDate(const QString& text);

// The time of day in the locale's short time format (German "14:03").
QString zeitText(const QDateTime& d);
// Day, month and year as two digits each in the locale's order and
// separators (German "05.03.24").
QString twoDigitDateText(const QDateTime& d);
// The locale's short date format with every day, month and year field made
// two digits (d → dd, M → MM, y… → yy); names of days and months stay.
QString zweistelligesFormat(const QString& kurzFormat);

// "Heute, <zeit>", "Gestern, <zeit>", else the two-digit date, followed by
// ", <zeit>" only when mitZeit.
QString relativeDateText(const QString& text, bool mitZeit, const QDateTime& jetzt);
// "heute <zeit>", "gestern <zeit>", else the two-digit date alone.
QString shortRelativeTimeText(const QString& text, const QDateTime& jetzt);
// "Heute um 14:03", "Gestern um 14:03", else the long date without weekday,
// " um " and the time.
QString longRelativeDateText(const QString& text, const QDateTime& jetzt = QDateTime::currentDateTimeUtc());

// The interface is German: when the system locale is "C" (no language set),
// make de_DE the default locale.
void deutschWennOhneSprache();
// Loads Qt's own German texts (standard buttons, file dialogs); false when
// the catalogue is not installed.
bool qtTexteDeutsch();

}  // namespace vqkit
