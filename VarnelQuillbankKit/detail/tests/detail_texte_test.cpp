// The detail's pure functions as tables.

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"

using namespace vqkit;

namespace {

// Builds a link with no expiry, no limit and no downloads unless told otherwise, so a table row
// names just what matters to it.
varnelcore::PublicLink link(qint64 id, std::optional<std::string> bis = std::nullopt,
                            std::optional<qint64> grenze = std::nullopt, qint64 downloads = 0) {
  varnelcore::PublicLink l;
  l.id = id;
  l.url = "https://x/share/" + std::to_string(id);
  l.expires_at = std::move(bis);
  l.download_limit = grenze;
  l.download_count = downloads;
  return l;
}

// A fixed present passed into the functions, so the results do not depend on the clock: 09:59:59
// is expired by one second and 10:00:01 is still to come.
const QDateTime jetzt = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0), QTimeZone::utc());

// The first link in list order that is neither expired nor used up wins. Used up means a limit
// above zero that the downloads have reached: 5 of 5 is skipped, 4 of 5 is still valid, and 12
// downloads under limit 0 do not count against it.
TEST(ErsterGueltigerLink, UeberspringtAbgelaufeneUndAufgebrauchteLinks) {
  struct Fall {
    const char* was;
    std::vector<varnelcore::PublicLink> links;
    std::optional<qint64> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"none", {}, std::nullopt},
      {"expired one second ago, used up, then free",
       {link(1, "2026-12-16 09:59:59"), link(2, std::nullopt, 5, 5), link(3)},
       3},
      {"T, fraction and Z read as UTC", {link(1, "2026-12-16T09:59:59.250Z"), link(2)}, 2},
      {"future expiry", {link(1, "2026-12-16T10:00:01Z")}, 1},
      {"unreadable expiry counts as none", {link(1, "bald")}, 1},
      {"limit 0 is unlimited", {link(1, std::nullopt, 0, 12)}, 1},
      {"negative limit is unlimited", {link(1, std::nullopt, -3, 12)}, 1},
      {"one download left", {link(1, std::nullopt, 5, 4)}, 1},
      {"all used up", {link(1, std::nullopt, 1, 1), link(2, "2020-01-01 00:00:00")}, std::nullopt},
  };
  for (const auto& f : faelle) {
    const auto r = ersterGueltigerLink(f.links, jetzt);
    // The link is reduced to its id, so a missing link and a wrong one both show up as a mismatch.
    EXPECT_EQ(r ? std::optional<qint64>(r->id) : std::nullopt, f.erwartet) << f.was;
  }
}

// The parts come in a fixed order: password if set, downloads, expiry. One download takes the
// singular, "von 5" appears only with a limit above zero, an empty expiry reads like none, and an
// unreadable one is shown as stored.
TEST(LinkZusammenfassung, TeileInReihe) {
  auto a = link(1);
  EXPECT_EQ(linkZusammenfassung(a, jetzt), "0 Downloads · ohne Ablauf");
  auto b = link(2, std::nullopt, 5, 1);
  b.password_set = true;
  EXPECT_EQ(linkZusammenfassung(b, jetzt), "mit Passwort · 1 Download von 5 · ohne Ablauf");
  EXPECT_EQ(linkZusammenfassung(link(3, "", 0, 7), jetzt), "7 Downloads · ohne Ablauf");
  EXPECT_EQ(linkZusammenfassung(link(4, "irgendwann"), jetzt), "0 Downloads · bis irgendwann");
  // Just the beginning is compared; how a readable date is written out is left open here.
  EXPECT_TRUE(linkZusammenfassung(link(5, "2027-01-02 03:04:05"), jetzt).startsWith("0 Downloads · bis "));
}

// Keys match exactly, including case, so "UPLOAD" is unknown. An unknown key serves as its own
// text and title and gets the plain circle. A known title is the text with its first letter
// raised, umlauts included, while "neu_vom_server" keeps its small letter.
TEST(Aktivitaet, TexteTitelSymboleUndDetails) {
  struct Fall {
    QString key, text, titel, symbol;
  };
  const std::vector<Fall> faelle = {
      {"upload", "hochgeladen", "Hochgeladen", "arrow.up.circle"},
      {"download_version", "ältere Fassung heruntergeladen", "Ältere Fassung heruntergeladen", "arrow.down.circle"},
      {"unshare", "Freigabe entfernt", "Freigabe entfernt", "person.2"},
      {"public_link_view", "über öffentlichen Link angesehen", "Über öffentlichen Link angesehen", "link"},
      {"public_link_download", "über öffentlichen Link heruntergeladen", "Über öffentlichen Link heruntergeladen",
       "arrow.down.circle"},
      {"UPLOAD", "UPLOAD", "UPLOAD", "circle"},
      {"neu_vom_server", "neu_vom_server", "neu_vom_server", "circle"},
      {"", "", "", "circle"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(aktivitaetsText(f.key), f.text) << f.key.toStdString();
    EXPECT_EQ(aktivitaetsTitel(f.key), f.titel) << f.key.toStdString();
    EXPECT_EQ(aktivitaetsSymbol(f.key), f.symbol) << f.key.toStdString();
  }
  // The expected text is built with byteText, so this test does not fix how sizes are written.
  const QString groesse = QStringLiteral("Größe ") + byteText(2048);
  EXPECT_EQ(aktivitaetsDetails("Size: 2048 bytes"), groesse);
  EXPECT_EQ(aktivitaetsDetails("  Size:  2048   bytes "), groesse);
  // The rewrite needs the exact words, a number and nothing after them; extra spaces are accepted,
  // as shown above. Anything else comes back unchanged.
  for (const char* gleich : {"size: 2048 bytes", "Size: 2048 Bytes", "Size: 2048 bytes mehr", "Size: viel bytes",
                             "Umbenannt von a nach b", ""})
    EXPECT_EQ(aktivitaetsDetails(gleich), gleich);
}

// The recipient's name is preferred, and without one the id stands in; a record with neither reads
// "Benutzer 0".
TEST(TeilenTexte, NamenUndBerechtigungen) {
  varnelcore::Share s;
  EXPECT_EQ(empfaengerName(s), "Benutzer 0");
  s.shared_with = 42;
  EXPECT_EQ(empfaengerName(s), "Benutzer 42");
  s.shared_with_name = "Ben";
  EXPECT_EQ(empfaengerName(s), "Ben");
  ASSERT_EQ(alleRechte().size(), 3u);
  EXPECT_EQ(rechtText(alleRechte()[0]), "Kann ansehen");
  EXPECT_EQ(rechtText(alleRechte()[1]), "Kann herunterladen");
  EXPECT_EQ(rechtText(alleRechte()[2]), "Kann bearbeiten");
}

// Returns the value of the first row with this label. The marker for a missing row keeps it apart
// from a row whose value is empty.
QString wert(const std::vector<InfoZeile>& z, const QString& label) {
  for (const auto& [l, w] : z)
    if (l == label) return w;
  return QStringLiteral("<fehlt>");
}

// A row is left out when its value is not known, so many checks here are for absence.
TEST(InfoZeilen, OrtMasseAutorUndSperre) {
  // Names two places: the root, "Firma", for folder id 0, and folder 100, "Dokumente". A file in
  // folder 555 matches neither and gets no place row.
  OrtKontext ort{"Firma", 100, QStringLiteral("Dokumente")};
  varnelcore::FileItem d;
  d.id = 1;
  d.name = "a.png";
  d.mime_type = "image/png";
  d.folder_id = 0;
  d.current_version = 2;
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Ort"), "Firma");
  d.folder_id = 100;
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Ort"), "Dokumente");
  d.folder_id = 555;
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Ort"), "<fehlt>");

  d.width = 1920;
  // A width without a height is not enough for the row.
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Abmessungen"), "<fehlt>");
  d.height = 1080;
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Abmessungen"), "1920 × 1080 px");

  varnelcore::FileVersion v1, v2;
  v1.version_nr = 1;
  v1.created_by_name = "Erste";
  v2.version_nr = 2;
  // The newer version has no author name, so the older one's is used; once version 2 has a name,
  // that one wins.
  EXPECT_EQ(wert(dateiInfoZeilen(d, {v1, v2}, std::nullopt, ort), "Geändert von"), "Erste");
  v2.created_by_name = "Zweite";
  EXPECT_EQ(wert(dateiInfoZeilen(d, {v1, v2}, std::nullopt, ort), "Geändert von"), "Zweite");
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Geändert von"), "<fehlt>");

  // "Gesperrt": ja from the record, then the loaded holder, then gone.
  d.is_locked = true;
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, std::nullopt, ort), "Gesperrt"), "ja");
  varnelcore::LockStatus lock;
  lock.locked = true;
  lock.user_name = "Ben";
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, lock, ort), "Gesperrt"), "von Ben");
  lock.locked = false;
  // The record still says is_locked, but a loaded lock state overrides it.
  EXPECT_EQ(wert(dateiInfoZeilen(d, {}, lock, ort), "Gesperrt"), "<fehlt>");

  varnelcore::Folder o;
  // The path is split at its slashes and put behind the root's name, ignoring empty parts, so
  // "/A/B/" and "A" both work. "/" is the root itself, whereas an empty or missing path gives no
  // row.
  for (const auto& [pfad, erwartet] : std::vector<std::pair<std::optional<std::string>, QString>>{
           {"/", "Firma"}, {"/A/B/", "Firma › A › B"}, {"A", "Firma › A"}, {"", "<fehlt>"}, {std::nullopt, "<fehlt>"}}) {
    o.path = pfad;
    EXPECT_EQ(wert(ordnerInfoZeilen(o, ort), "Ort"), erwartet);
  }
  EXPECT_EQ(wert(ordnerInfoZeilen(o, ort), "Art"), "Ordner");
}

TEST(Flusslayout, MisstUndPlatziertNachDenRegeln) {
  // 40 + 6 + 54 = 100 fits exactly; a third item wraps.
  std::vector<QSizeF> g = {{40, 20}, {54, 20}, {1, 30}};
  // The gap also applies between rows: 20 + 6 + 30 = 56.
  EXPECT_EQ(flussMessen(g, 6, 100), QSizeF(100, 56));
  const auto orte = flussPlatzieren(g, 6, QRectF(10, 5, 100, 200));
  ASSERT_EQ(orte.size(), 3u);
  // Positions include the rectangle's origin: 10 + 40 + 6 = 56 across, and 5 + 20 + 6 = 31 down
  // for the wrapped item, which starts again at 10.
  EXPECT_EQ(orte[1], QPointF(56, 5));
  EXPECT_EQ(orte[2], QPointF(10, 31));
  // Without a width: one row, no gap after the last item.
  EXPECT_EQ(flussMessen(g, 6, std::nullopt), QSizeF(40 + 6 + 54 + 6 + 1, 30));
  // One item wider than the proposal: alone, reported at the proposal.
  EXPECT_EQ(flussMessen({{150, 24}}, 6, 100), QSizeF(100, 24));
  // No items take no room, even though a width of 100 was offered.
  EXPECT_EQ(flussMessen({}, 6, 100), QSizeF(0, 0));
}

// Fixes the time zone, because the editor's picker works in local time while the saved expiry is
// in UTC. tzset makes the C library take up the changed variable, both here and when it is put
// back.
class LinkBearbeitung : public ::testing::Test {
 protected:
  void SetUp() override {
    alt_ = qgetenv("TZ");
    qputenv("TZ", "UTC-2");  // POSIX: two hours ahead of UTC
    ::tzset();
  }
  void TearDown() override {
    qputenv("TZ", alt_);
    ::tzset();
  }
  QByteArray alt_;
};

// Follows the editor's path without its window: linkEditorAnfang turns a link into the editor's
// state, the test changes fields as a user would, and linkSpeichern turns link and state into the
// values to send.
TEST_F(LinkBearbeitung, Speicherschritt) {
  // An untouched unreadable expiry goes back as stored.
  auto l = link(1, "kaputt");
  auto s = linkEditorAnfang(l, jetzt);
  EXPECT_TRUE(s.mitAblauf);
  // With nothing readable to show, the picker starts seven days ahead, on 23 December at 10:00
  // UTC. That is a mere suggestion: ablaufBearbeitet is still false, so the stored text is
  // returned.
  EXPECT_EQ(s.ablauf, jetzt.addDays(7));
  EXPECT_EQ(linkSpeichern(l, s).ablauf, "kaputt");
  // Stored seconds are no change; a touched picker is.
  l = link(1, "2027-01-01 12:00:30");
  s = linkEditorAnfang(l, jetzt);
  EXPECT_EQ(linkSpeichern(l, s).ablauf, "2027-01-01 12:00:30");
  s.ablauf = QDateTime(QDate(2027, 5, 1), QTime(18, 30), Qt::LocalTime);
  s.ablaufBearbeitet = true;
  EXPECT_EQ(linkSpeichern(l, s).ablauf, "2027-05-01 16:30:00");
  // On, change, off: no expiry.
  l = link(1);
  s = linkEditorAnfang(l, jetzt);
  EXPECT_FALSE(s.mitAblauf);
  EXPECT_EQ(linkSpeichern(l, s).ablauf, "");
  s.mitAblauf = true;
  s.ablaufBearbeitet = true;
  // The edited mark stays set, but the switch decides: when it is off, the picker's value is
  // ignored.
  s.mitAblauf = false;
  EXPECT_EQ(linkSpeichern(l, s).ablauf, "");

  // Passwords: typed as is, kept, removed, and the save rule.
  s = linkEditorAnfang(l, jetzt);
  s.mitPasswort = true;
  // Switched on with nothing stored and nothing typed, there is no password to save, so saving is
  // refused.
  EXPECT_FALSE(linkSpeichernErlaubt(l, s));
  s.passwort = "  geheim ";
  EXPECT_TRUE(linkSpeichernErlaubt(l, s));
  // Spaces are part of a password and are kept, unlike in comments and tag names.
  EXPECT_EQ(linkSpeichern(l, s).passwort, QString("  geheim "));
  l.password_set = true;
  s = linkEditorAnfang(l, jetzt);
  EXPECT_TRUE(linkSpeichernErlaubt(l, s));
  // With a password already stored, an empty field means unchanged, which is nullopt; switching it
  // off gives an empty string, which removes it.
  EXPECT_EQ(linkSpeichern(l, s).passwort, std::nullopt);
  s.mitPasswort = false;
  EXPECT_EQ(linkSpeichern(l, s).passwort, QString(""));

  // Limits: untouched values go back, beyond the stepper's range too.
  for (qint64 grenze : {250, 150000}) {
    l = link(1, std::nullopt, grenze);
    s = linkEditorAnfang(l, jetzt);
    EXPECT_EQ(linkSpeichern(l, s).limit, grenze);
  }
  // Missing, zero and negative all mean no limit and are saved as 0, so a stored -1 does not come
  // back as -1. The 10 is just where the stepper starts when switched on.
  for (std::optional<qint64> keine : {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-1)}) {
    l = link(1, std::nullopt, keine);
    s = linkEditorAnfang(l, jetzt);
    EXPECT_FALSE(s.mitLimit);
    EXPECT_EQ(s.limit, 10);
    EXPECT_EQ(linkSpeichern(l, s).limit, 0);
  }
}

}  // namespace
