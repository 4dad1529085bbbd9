/*
 * Checks which table a language tag selects and that each of the four tables is filled. Titles
 * identify the chosen language, so changing a title means changing the expectations here too.
 */
#include <gtest/gtest.h>

#include "varnel_login_client/texte.h"

namespace {

using namespace vq::login::texte;

TEST(Texts, LanguageChoice) {
  // "deu" and "d" guard against matching by bare prefix in either direction. The last tag is
  // wrapped in an em space and a no-break space, which trimming by ASCII alone would leave in
  // place.
  const std::pair<const char*, std::string_view> cases[] = {
      {" DE ", "Auf dem Handy bestätigen"}, {"de-AT", "Auf dem Handy bestätigen"},
      {"de_CH", "Auf dem Handy bestätigen"}, {"deu", "Confirm on your phone"},
      {"d", "Confirm on your phone"},       {"PL-pl", "Potwierdź na telefonie"},
      {"tr_TR", "Telefonunda onayla"},      {"", "Confirm on your phone"},
      {"\xE2\x80\x83" "tr\xC2\xA0", "Telefonunda onayla"},
  };
  for (const auto& [tag, title] : cases) EXPECT_EQ(texts(tag).title, title) << tag;
}

TEST(Texts, TablesAreComplete) {
  for (const char* tag : {"de", "en", "pl", "tr"}) {
    const LoginTexts& t = texts(tag);
    // List a new LoginTexts member here as well, or an empty translation goes unnoticed.
    const std::string_view all[] = {t.title,         t.number_hint,   t.waiting,          t.approved,
                                    t.other_ways,    t.qr_hint,       t.renew,            t.use_code,
                                    t.use_phone,     t.code_field,    t.code_hint,        t.cancel,
                                    t.code_required, t.code_invalid,  t.setup_incomplete, t.denied,
                                    t.expired,       t.setup_required, t.totp_not_allowed, t.throttled};
    for (std::string_view s : all) EXPECT_FALSE(s.empty()) << tag;
    EXPECT_NE(t.number_hint.find("VARNEL Ostrova"), std::string_view::npos);
  }
  EXPECT_EQ(texts("de").waiting, "Warte auf dein Handy …");
  EXPECT_EQ(texts("tr").cancel, "İptal");
  EXPECT_EQ(texts("pl").expired, "Żądanie wygasło. Wyślij nowe.");
  // Compares addresses: both calls must give the same table, not merely equal text.
  EXPECT_EQ(&german(), &texts("de"));
}

}  // namespace
