// A new list set against the shown one: the ranges and changed rows the
// listing hands to the folder page, and the page applying them exactly as
// it applies a comparison of its own.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "test_umgebung.h"

using namespace vqkit;

namespace {

struct Satz {
  std::int64_t id;
  std::string text;
  bool operator==(const Satz&) const = default;
};

using Bereiche = std::vector<std::pair<int, int>>;

varnelcore::FileItem datei(qint64 id, const std::string& name) {
  varnelcore::FileItem d;
  d.id = id;
  d.name = name;
  return d;
}

}  // namespace

TEST(ZeilenAbgleich, NenntBereicheUndGeaenderteZeilen) {
  const std::vector<Satz> alt{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}};
  struct Fall {
    const char* was;
    std::vector<Satz> neu;
    bool geht;
    int schritte;
    Bereiche geaendert;
  };
  const Fall faelle[] = {
      {"gleich", alt, true, 0, {}},
      {"vorn eingefügt", {{9, "x"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}, true, 1, {}},
      {"hinten geändert", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "E"}}, true, 0, {{4, 4}}},
      {"vorn geändert, mitten entfernt", {{1, "A"}, {2, "B"}, {4, "d"}, {5, "e"}}, true, 1, {{0, 1}}},
      {"umgestellt und geändert", {{1, "a"}, {4, "D"}, {3, "c"}, {2, "b"}, {5, "e"}}, true, 1, {{1, 1}}},
      {"eine Id zweimal", {{1, "a"}, {3, "c"}, {4, "d"}, {3, "c"}, {5, "e"}}, false, 0, {}},
  };
  for (const Fall& f : faelle) {
    const ListenAbgleich a = gleicheListenAb(alt, f.neu);
    EXPECT_EQ(a.plan.geht, f.geht) << f.was;
    if (!f.geht) continue;
    EXPECT_EQ(a.plan.schritte, f.schritte) << f.was;
    EXPECT_EQ(a.geaendert, f.geaendert) << f.was;
    EXPECT_EQ(a.gleich(), f.neu == alt) << f.was;
  }
}

// A list carries its comparison only against the very list it was made
// against, and only while that list lives.
TEST(ZeilenAbgleich, DieListeTraegtIhrenAbgleichNurGegenIhreVorgaengerin) {
  Liste<Satz> alt(std::vector<Satz>{{1, "a"}});
  const std::vector<Satz> werte{{1, "a"}, {2, "b"}};
  auto abgleich = std::make_shared<const ListenAbgleich>(gleicheListenAb(alt.werte(), werte));
  const Liste<Satz> neu(werte, alt, abgleich);
  EXPECT_EQ(neu.abgleichGegen(alt), abgleich);
  EXPECT_EQ(Liste<Satz>(neu).abgleichGegen(alt), abgleich);  // copies carry it
  const Liste<Satz> gleicheWerte(alt.werte());
  EXPECT_EQ(neu.abgleichGegen(gleicheWerte), nullptr);
  EXPECT_EQ(alt.abgleichGegen(neu), nullptr);
  EXPECT_EQ(Liste<Satz>(werte).abgleichGegen(alt), nullptr);
  alt = Liste<Satz>();
  EXPECT_EQ(neu.abgleichGegen(alt), nullptr);
}

// The folder page's model applies the listing's comparison and its own
// alike: the same rows, the same ranges, no reset.
TEST(ZeilenAbgleich, ModellNimmtDenAbgleichDerListeWieDenEigenen) {
  SessionModel s(vqtest::testUmgebung());
  const std::vector<varnelcore::FileItem> vorher{datei(1, "a"), datei(2, "b"), datei(3, "c"), datei(4, "d"),
                                                 datei(5, "e")};
  intern(s).setCurrentFolderId(0);
  intern(s).setFiles(Liste(vorher));
  OrdnerInhaltModel m(&s, 0);
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(m.rowCount(), 5);

  for (const bool mitAblage : {false, true}) {
    SCOPED_TRACE(mitAblage ? "mit dem Abgleich der Liste" : "mit dem eigenen Abgleich");
    // One file new after the first, one gone, one renamed in place.
    const std::vector<varnelcore::FileItem> werte{datei(1, "a"), datei(9, "neu"), datei(2, "b"), datei(4, "D"),
                                                   datei(5, "e")};
    const Liste neu = mitAblage ? Liste(werte, m.dateien(),
                                        std::make_shared<const ListenAbgleich>(gleicheListenAb(m.dateien().werte(), werte)))
                                : Liste(werte);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset), rein(&m, &QAbstractItemModel::rowsInserted),
        raus(&m, &QAbstractItemModel::rowsRemoved), geaendert(&m, &QAbstractItemModel::dataChanged);
    intern(s).setFiles(neu);
    m.aktualisieren();
    QStringList namen;
    for (int i = 0; i < m.rowCount(); ++i) namen << m.index(i).data().toString();
    EXPECT_EQ(namen, (QStringList{"a", "neu", "b", "D", "e"}));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(rein.count(), 1);
    EXPECT_EQ(rein[0][1].toInt(), 1);
    ASSERT_EQ(raus.count(), 1);
    EXPECT_EQ(raus[0][1].toInt(), 2);
    ASSERT_EQ(geaendert.count(), 1);
    EXPECT_EQ(geaendert[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(geaendert[0][1].toModelIndex().row(), 3);

    intern(s).setFiles(Liste(vorher));
    m.aktualisieren();
    ASSERT_EQ(m.rowCount(), 5);
  }
}
