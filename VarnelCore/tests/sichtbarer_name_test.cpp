// Names as the app and the mounted folder show and store them.
#include <gtest/gtest.h>

#include <set>

#include "VarnelCore/lokaler_name.h"
#include "VarnelCore/sichtbarer_name.h"

using namespace varnelcore;

namespace {

TEST(SichtbarerName, SteuerUndRichtungszeichenWerdenSichtbar) {
  const std::pair<std::string, std::string> faelle[] = {
      // An override would show "Rechnunghs.pdf".
      {"Rechnung\u202efdp.sh", "Rechnung\u27E8U+202E\u27E9fdp.sh"},
      {"a\u202ab\u202bc\u202cd\u202de",
       "a\u27E8U+202A\u27E9b\u27E8U+202B\u27E9c\u27E8U+202C\u27E9d\u27E8U+202D\u27E9e"},
      {"\u2066x\u2067y\u2068z\u2069", "\u27E8U+2066\u27E9x\u27E8U+2067\u27E9y\u27E8U+2068\u27E9z\u27E8U+2069\u27E9"},
      // Direction marks.
      {"\u200eLRM\u200fRLM\u061cALM", "\u27E8U+200E\u27E9LRM\u27E8U+200F\u27E9RLM\u27E8U+061C\u27E9ALM"},
      // C0 controls and DEL as their pictures.
      {"esc\x1b[31mrot", "esc\u241B[31mrot"},
      {"bel\x07", "bel\u2407"},
      {"zeile\nzwei\tdrei\r", "zeile\u240Azwei\u2409drei\u240D"},
      {"\x01\x1f\x7f", "\u2401\u241F\u2421"},
      // C1 controls: U+009B starts an escape sequence on some terminals.
      {"a\u009b31mb\u0080\u009f", "a\u27E8U+009B\u27E931mb\u27E8U+0080\u27E9\u27E8U+009F\u27E9"},
      // Line and paragraph separators.
      {"eins\u2028zwei\u2029drei", "eins\u27E8U+2028\u27E9zwei\u27E8U+2029\u27E9drei"},
      // Letters read right to left stay as they are, and so does other text.
      {"\u05d3\u05d5\u05d7.pdf", "\u05d3\u05d5\u05d7.pdf"},
      {"\u062a\u0642\u0631\u064a\u0631 2026.txt", "\u062a\u0642\u0631\u064a\u0631 2026.txt"},
      {"Gr\u00fc\u00dfe \u00a0\u2003\u00ad \U0001F600 \u4e2d.txt",
       "Gr\u00fc\u00dfe \u00a0\u2003\u00ad \U0001F600 \u4e2d.txt"},
      // Zero-width spaces: a name of only them would look empty, one inside
      // a name would hide that two names differ. The joiners stay.
      {"\u200b\u200b", "\u27E8U+200B\u27E9\u27E8U+200B\u27E9"},
      {"a\u2060b\ufeffc", "a\u27E8U+2060\u27E9b\u27E8U+FEFF\u27E9c"},
      {"\u0915\u094d\u200d\u0937 \U0001F469\u200d\U0001F4BB \u0645\u200c\u06cc",
       "\u0915\u094d\u200d\u0937 \U0001F469\u200d\U0001F4BB \u0645\u200c\u06cc"},
      {"\u27E8U+202E\u27E9", "\u27E8U+202E\u27E9"},
      // Bytes that are no UTF-8 stay as they are.
      {"a\xff\xc3(b\xe2\x80", "a\xff\xc3(b\xe2\x80"},
      {"", ""},
  };
  for (const auto& [roh, gezeigt] : faelle) {
    EXPECT_EQ(sichtbarerName(roh), gezeigt) << gezeigt;
    EXPECT_EQ(sichtbarerName(gezeigt), gezeigt) << "twice: " << gezeigt;
    if (roh.find('\xff') == std::string::npos && roh.find('\0') == std::string::npos) {
      const QString q = QString::fromStdString(roh);
      EXPECT_EQ(sichtbarerName(q), QString::fromStdString(gezeigt)) << gezeigt;
    }
  }
  // Distinct characters stay distinct.
  std::set<std::string> verschieden;
  for (char32_t c : {0x1Bu, 0x1Au, 0x7Fu, 0x9Bu, 0x202Du, 0x202Eu, 0x200Eu, 0x200Fu, 0x2028u, 0x2029u, 0x200Bu, 0x2060u,
                     0xFEFFu}) {
    std::u32string eins(1, c);
    verschieden.insert(sichtbarerName(QString::fromUcs4(eins.data(), 1).toStdString()));
  }
  EXPECT_EQ(verschieden.size(), 13u);
  // A download keeps the mapped name.
  EXPECT_EQ(lokalerName("Rechnung\u202efdp.sh", 42), "Rechnung\u27E8U+202E\u27E9fdp.sh");
  EXPECT_EQ(lokalerName("a\x1b\x07.txt", 42), "a\u241B\u2407.txt");
}

TEST(SichtbarerName, NamenOhneSichtbaresZeichen) {
  const std::pair<std::string, bool> faelle[] = {
      {"", true},
      {"   ", true},
      {"\u200b", true},
      {"\u2060", true},
      {"\u200e", true},
      {"\u180e", true},
      {"\u115f", true},
      {"\u2800", true},
      {"\u3164\uffa0\u1160", true},
      {"\u00a0\u2003\u3000\t\n", true},
      {"\u200b \u200d\ufeff\u00ad", true},
      {"\u202e\u2066\u2069", true},
      {"\x1b\x7f\u009b", true},
      {"\U000E0041\ufe0f", true},
      {"a", false},
      {"\u200ba", false},
      {" . ", false},
      {"\u05d0", false},
      {"\U0001F600", false},
      {"\xff", false},
  };
  for (const auto& [name, leer] : faelle) {
    EXPECT_EQ(ohneSichtbaresZeichen(name), leer) << name;
    EXPECT_EQ(ohneSichtbaresZeichen(QString::fromStdString(name)), leer) << name;
  }
}

}  // namespace
