// What the shell's pure functions decide, as tables.
#include <gtest/gtest.h>

#include <QString>

#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"
#include "VarnelQuillbankKit/shell/konto_blatt.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"

using namespace vqkit;

// Checks the shell's text and menu helpers directly, without a window or a session. The text cases
// compare an input with the exact expected result, including empty, missing and irregular input.
// The menu cases build the entries from a record and a callback, run an entry and look at what the
// callback received. The tests share no state, so their order doesn't matter.
TEST(Konto, Initialen) {
  // The first and last words count: "anna maria schmidt" gives "AS", and a single word gives one
  // letter. Blank or missing names give no value instead of an empty string. A combining accent
  // stays with its letter, so an initial can be longer than one QChar.
  const std::pair<std::optional<QString>, std::optional<QString>> faelle[] = {
      {QStringLiteral("anna maria schmidt"), QStringLiteral("AS")},
      {QStringLiteral("anna"), QStringLiteral("A")},
      {QStringLiteral("  anna   \t schmidt \n"), QStringLiteral("AS")},
      {QString(), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
      {QStringLiteral("e\u0301mile zola"), QStringLiteral("E\u0301Z")},
  };
  for (const auto& [name, erwartet] : faelle) EXPECT_EQ(initialen(name), erwartet) << name.value_or("(none)").toStdString();
}

// Each missing part becomes a question mark, so looking for one in the result without arguments is
// enough to show that both values were built in.
TEST(Konto, VersionsText) {
  EXPECT_EQ(appVersionText(QStringLiteral("2.4"), QStringLiteral("118")), QStringLiteral("2.4 (118)"));
  EXPECT_EQ(appVersionText(QStringLiteral("2.4"), std::nullopt), QStringLiteral("2.4 (?)"));
  EXPECT_EQ(appVersionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
  // The build gives both: the project's version and a build number.
  EXPECT_FALSE(appVersionText().contains(u'?')) << appVersionText().toStdString();
}

TEST(Konto, ServerZeileUndMenue) {
  EXPECT_EQ(serverZeile(QStringLiteral("https://cloud.example.com")), QStringLiteral("cloud.example.com"));
  EXPECT_EQ(serverZeile(QStringLiteral("http://127.0.0.1:8787")), QStringLiteral("127.0.0.1:8787"));
  EXPECT_EQ(serverZeile(QStringLiteral("cloud.example.com")), QStringLiteral("cloud.example.com"));
  EXPECT_EQ(serverZeile(QStringLiteral("https://a/http://b")), QStringLiteral("a/b"));
  // Without a user, the server line stands alone, with no blank lines for name and e-mail.
  EXPECT_EQ(kontoZeilen(std::nullopt, QStringLiteral("https://x.de")), QStringList{QStringLiteral("x.de")});
  varnelcore::User ich;
  ich.name = "Anna";
  ich.email = "anna@x.de";
  EXPECT_EQ(kontoZeilen(ich, QStringLiteral("https://x.de")),
            (QStringList{QStringLiteral("Anna"), QStringLiteral("anna@x.de"), QStringLiteral("x.de")}));
}

TEST(Anmeldung, LeerraumUndCode) {
  // No-break and em spaces are trimmed at the ends like ordinary blanks, while the space between
  // the letters stays.
  EXPECT_EQ(ohneLeerraum(QStringLiteral(" \t\u00A0\u2003a b \t")), QStringLiteral("a b"));
  EXPECT_EQ(ohneLeerraum(QStringLiteral("\na\n")), QStringLiteral("\na\n"));  // line breaks are not blanks
  EXPECT_TRUE(ohneLeerraum(QStringLiteral("   ")).isEmpty());
  EXPECT_TRUE(istSechsstelligerCode(QStringLiteral("123456")));
  // Digits of other scripts count too, so code that goes on to use the input can't assume ASCII.
  EXPECT_TRUE(istSechsstelligerCode(QStringLiteral("١٢٣٤٥٦")));  // Arabic-Indic digits
  EXPECT_FALSE(istSechsstelligerCode(QStringLiteral("12345")));
  EXPECT_FALSE(istSechsstelligerCode(QStringLiteral("12345a")));
  EXPECT_FALSE(istSechsstelligerCode(QStringLiteral("1234567")));
}

// The entries of the rows' menus: what they offer and what they run.
TEST(Abschnitte, ZeilenMenues) {
  varnelcore::AuthToken t;
  t.platform = "macos";
  t.is_current = true;
  // The current device gets an empty menu, whatever callback is passed.
  EXPECT_TRUE(geraeteMenue(t, [](auto) {}).isEmpty());
  t.is_current = false;
  std::optional<qint64> abgemeldet;
  t.id = 7;
  auto menue = geraeteMenue(t, [&](varnelcore::AuthToken x) { abgemeldet = x.id; });
  ASSERT_EQ(menue.size(), 1);
  EXPECT_EQ(menue[0].titel, QStringLiteral("Abmelden"));
  EXPECT_TRUE(menue[0].destruktiv);
  // Running the entry hands the record to the callback, which is how id 7 ends up in the variable.
  menue[0].ausfuehren();
  EXPECT_EQ(abgemeldet, 7);

  varnelcore::SharedEntry datei;
  datei.file = varnelcore::FileItem{};
  datei.file->id = 5;
  // Copied from the file entry, so the share is the sole difference between the two and must be
  // what brings the menu entry.
  varnelcore::SharedEntry freigabe = datei;
  freigabe.share = varnelcore::Share{};
  freigabe.share->id = 17;
  EXPECT_TRUE(vonMirGeteiltMenue(datei, [](auto) {}).isEmpty());
  EXPECT_EQ(vonMirGeteiltMenue(freigabe, [](auto) {}).size(), 1);

  std::optional<std::pair<QString, qint64>> wieder;
  // The flag picks the kind passed to the callback: true gives "folder" and false gives "file",
  // each with the id unchanged.
  auto m = papierkorbMenue(true, 8, [&](QString art, qint64 id) { wieder = {art, id}; });
  ASSERT_EQ(m.size(), 1);
  m[0].ausfuehren();
  EXPECT_EQ(wieder, std::make_pair(QStringLiteral("folder"), qint64{8}));
  // The temporary menu lives until the end of the statement, so its entry can be run straight
  // away. The callback overwrites the pair left by the folder case.
  papierkorbMenue(false, 9, [&](QString art, qint64 id) { wieder = {art, id}; })[0].ausfuehren();
  EXPECT_EQ(wieder, std::make_pair(QStringLiteral("file"), qint64{9}));
}

