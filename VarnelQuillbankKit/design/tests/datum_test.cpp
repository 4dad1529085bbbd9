// Date texts in Europe/Berlin with the German locale (set by test_main).
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>

#include "VarnelQuillbankKit/model/basis/datum.h"

using namespace vqkit;

namespace {
// Dereferences the result unchecked, so it may be given only texts that parseServerDate() accepts.
QDateTime utc(const char* text) { return *parseServerDate(QString::fromLatin1(text)); }
}  // namespace

// A text without a zone is read as UTC. Fractions of a second are cut off, not rounded: .999 still
// yields second 9. Tabs, blanks and a no-break space around the text are tolerated, a trailing
// line break is not.
TEST(Datum, Lesen) {
  const QDateTime erwartet = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), QTimeZone::utc());
  for (const char* t : {"2024-03-05T14:03:09.123456Z", "2024-03-05T14:03:09Z", "2024-03-05 14:03:09",
                        "2024-03-05T14:03:09.999Z", " \t2024-03-05 14:03:09\u00a0"}) {
    // Read as UTF-8 because the no-break space takes two bytes there; Latin-1 would turn it into
    // two characters.
    const auto d = parseServerDate(QString::fromUtf8(t));
    ASSERT_TRUE(d) << t;
    EXPECT_EQ(d->toUTC(), erwartet) << t;
  }
  // Each text breaks one rule, among them a missing time, a numeric offset, a day the month lacks,
  // second 60, hour 24, year 0, a missing leading zero, a sign in the year and a doubled blank.
  for (const char* t : {"", "Heute", "2024-03-05", "2024-03-05 14:03:09+01:00", "2024-03-05 14:03:09\n",
                        "2024-02-30 10:00:00", "2024-03-05 14:03:60", "2024-03-05 24:00:00", "0000-01-01 00:00:00",
                        "2024-3-05 14:03:09", "+024-03-05 14:03:09", "2024-03-05  14:03:09"}) {
    EXPECT_FALSE(parseServerDate(QString::fromUtf8(t))) << t;
  }
  // The NUL is appended separately because a C string would end at it.
  EXPECT_FALSE(parseServerDate(QStringLiteral("2024-03-05 14:03:09") + QChar(0)));
  // About a million digits: overlong input must be refused as well.
  EXPECT_FALSE(parseServerDate(QString(1 << 20, u'7')));
  // Far dates are read.
  EXPECT_TRUE(parseServerDate(QStringLiteral("0001-01-01 00:00:00")));
  EXPECT_TRUE(parseServerDate(QStringLiteral("9999-12-31 23:59:59")));
}

TEST(Datum, RelativeTexte) {
  // The present moment is passed in, so the results do not depend on the clock of the machine.
  const QDateTime jetzt = utc("2024-03-06 10:00:00");  // 11:00 in Berlin
  struct Fall {
    const char* text;
    const char* mitZeit;
    const char* ohneZeit;
    const char* kurz;
    const char* lang;
  };
  // The flag for the time makes a difference only outside today and yesterday: 3 March reads
  // "03.03.24, 10:15" with it and "03.03.24" without. Berlin is one hour ahead of UTC on these
  // days, so 14:03 becomes 15:03.
  const Fall faelle[] = {
      // 23:30 UTC the day before is 00:30 today in Berlin.
      {"2024-03-05 23:30:00", "Heute, 00:30", "Heute, 00:30", "heute 00:30", "Heute um 00:30"},
      {"2024-03-05T14:03:09.999Z", "Gestern, 15:03", "Gestern, 15:03", "gestern 15:03", "Gestern um 15:03"},
      {"2024-03-03 09:15:00", "03.03.24, 10:15", "03.03.24", "03.03.24", "3. März 2024 um 10:15"},
      {"2024-03-06 20:00:00", "Heute, 21:00", "Heute, 21:00", "heute 21:00", "Heute um 21:00"},  // later today
      {"2024-03-09 08:00:00", "09.03.24, 09:00", "09.03.24", "09.03.24", "9. März 2024 um 09:00"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    const QString t = QString::fromLatin1(f.text);
    // Compared as UTF-8 std::string, which matches the table's literals and prints readably on
    // failure.
    EXPECT_EQ(relativeDateText(t, true, jetzt).toStdString(), f.mitZeit);
    EXPECT_EQ(relativeDateText(t, false, jetzt).toStdString(), f.ohneZeit);
    EXPECT_EQ(shortRelativeTimeText(t, jetzt).toStdString(), f.kurz);
    EXPECT_EQ(longRelativeDateText(t, jetzt).toStdString(), f.lang);
  }
}

TEST(Datum, Sommerzeit) {
  // The clocks go forward at 01:00 UTC on 31 March 2024 and back at 01:00
  // UTC on 27 October 2024.
  const QDateTime maerz = utc("2024-03-31 12:00:00");
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-03-31 00:59:00"), false, maerz), QStringLiteral("Heute, 01:59"));
  // One minute after the line above, the local clock jumps from 01:59 to 03:00.
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-03-31 01:00:00"), false, maerz), QStringLiteral("Heute, 03:00"));
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-03-30 23:30:00"), false, maerz), QStringLiteral("Heute, 00:30"));
  // The offset must be that of the shown moment, not of the present one. At 22:30 UTC it is still
  // one hour, giving 23:30 on the 30th; with the two hours valid at noon on the 31st it would be
  // 00:30 today.
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-03-30 22:30:00"), false, maerz), QStringLiteral("Gestern, 23:30"));
  const QDateTime oktober = utc("2024-10-27 22:30:00");  // 23:30 CET
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-10-27 00:30:00"), false, oktober), QStringLiteral("Heute, 02:30"));
  // The hour from 02:00 to 03:00 occurs twice on this day, so two moments an hour apart have the
  // same text.
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-10-27 01:30:00"), false, oktober), QStringLiteral("Heute, 02:30"));
  // Here summer time still applies: two hours ahead gives 23:59, while the winter offset of the
  // present moment would give 22:59.
  EXPECT_EQ(relativeDateText(QStringLiteral("2024-10-26 21:59:00"), false, oktober), QStringLiteral("Gestern, 23:59"));
}

TEST(Datum, UnlesbaresUnverandertFernesZweistellig) {
  const QDateTime jetzt = utc("2024-03-06 10:00:00");
  // What cannot be parsed comes back exactly as given, including very long texts and a text made
  // of NUL characters only.
  const QString unlesbar[] = {QStringLiteral("Wort"), QStringLiteral("2024-03-05"),
                              QStringLiteral("2024-03-05 14:03:09+01:00"), QStringLiteral("2024-03-05 14:03:09\n"),
                              QStringLiteral("2024-02-30 10:00:00"), QString(1 << 20, u'x'), QString(3, QChar(0))};
  for (const QString& t : unlesbar) {
    EXPECT_EQ(relativeDateText(t, true, jetzt), t);
    EXPECT_EQ(shortRelativeTimeText(t, jetzt), t);
    EXPECT_EQ(longRelativeDateText(t, jetzt), t);
  }
  // Anchored at both ends, so a year with more than two digits fails.
  const QRegularExpression zweistellig(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"));
  // In Berlin the last second of 9999 UTC already lies in the year 10000, so the two extremes are
  // checked only for their form.
  for (const char* t : {"0001-01-01 00:00:00", "9999-12-31 23:59:59"})
    EXPECT_TRUE(zweistellig.match(relativeDateText(QString::fromLatin1(t), false, jetzt)).hasMatch()) << t;
  // Noon is far enough from midnight for the day to be the same in Berlin and in UTC, which allows
  // an exact text.
  EXPECT_EQ(relativeDateText(QStringLiteral("0001-01-02 12:00:00"), false, jetzt), QStringLiteral("02.01.01"));
}

// Single day and month digits are doubled and the year is brought to two, whether written "y" or
// "yyyy". Names such as MMM and dddd stay, and so does quoted text: in "'d' d" only the second d
// is a day.
TEST(Datum, ZweistelligesFormat) {
  const std::pair<const char*, const char*> faelle[] = {
      {"d.M.yy", "dd.MM.yy"},         {"dd.MM.yyyy", "dd.MM.yy"},         {"M/d/yy", "MM/dd/yy"},
      {"yyyy-MM-dd", "yy-MM-dd"},     {"d 'de' MMM y", "dd 'de' MMM yy"}, {"dddd d.M.", "dddd dd.MM."},
      {"'d' d", "'d' dd"},
  };
  for (auto [ein, aus] : faelle) EXPECT_EQ(zweistelligesFormat(QString::fromLatin1(ein)).toStdString(), aus) << ein;
  EXPECT_EQ(twoDigitDateText(utc("2024-03-05 10:00:00")), QStringLiteral("05.03.24"));
}

TEST(Datum, QtsEigeneTexteSindDeutsch) {
  // Asserted, because the button texts below say nothing useful once this has failed.
  ASSERT_TRUE(qtTexteDeutsch());
  QDialogButtonBox knoepfe(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Close);
  EXPECT_EQ(knoepfe.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(knoepfe.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
  // An ampersand in a button text marks its keyboard mnemonic; removing it makes the check
  // independent of whether and where one is set.
  EXPECT_EQ(knoepfe.button(QDialogButtonBox::Close)->text().remove(u'&'), QStringLiteral("Schließen"));
}
