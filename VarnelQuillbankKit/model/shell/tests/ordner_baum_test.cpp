// The folder tree's model against a fake source whose answers the test
// releases one by one.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <qcoro/qcorosignal.h>

#include "VarnelQuillbankKit/model/shell/ordner_baum_model.h"

using namespace vqkit;

namespace {

// Holds every load until `freigeben(id)`; answers with the folders given.
class Quelle : public QObject {
  Q_OBJECT
 public:
  QHash<qint64, std::vector<varnelcore::Folder>> kinder;
  QList<qint64> angefragt;

  OrdnerBaumModel::Lader lader() {
    return [this](qint64 id) -> QCoro::Task<std::vector<varnelcore::Folder>> {
      angefragt.append(id);
      for (;;) {
        auto signal = qCoro(this, &Quelle::frei);
        const qint64 f = co_await signal;
        if (f == id) break;
      }
      co_return kinder.value(id);
    };
  }
  void freigeben(qint64 id) {
    emit frei(id);
    QCoreApplication::processEvents();
  }

 signals:
  void frei(qint64 id);
};

std::vector<varnelcore::Folder> ordner(std::initializer_list<std::pair<qint64, const char*>> liste) {
  std::vector<varnelcore::Folder> v;
  for (auto [id, name] : liste) {
    varnelcore::Folder f;
    f.id = id;
    f.name = name;
    v.push_back(f);
  }
  return v;
}

QString bild(const OrdnerBaumModel& m) {
  QStringList z;
  for (const auto& n : m.nodes())
    z << QString(n.depth * 2, QLatin1Char(' ')) + n.name + (n.expanded ? QStringLiteral("-") : QString()) +
             (n.ohneKinder ? QStringLiteral("∅") : QString());
  return z.join(QLatin1Char('|'));
}

void starte(QCoro::Task<> t) { Q_UNUSED(t); }

}  // namespace

TEST(OrdnerBaum, AufUndZuklappen) {
  Quelle q;
  q.kinder[0] = ordner({{1, "A"}, {2, "B"}});
  q.kinder[1] = ordner({{11, "A1"}, {12, "A2"}});
  q.kinder[11] = ordner({{111, "A1a"}});
  q.kinder[2] = {};
  OrdnerBaumModel m(q.lader());
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  starte(m.wurzelLaden());
  EXPECT_EQ(bild(m), QString());
  q.freigeben(0);
  EXPECT_EQ(bild(m), QStringLiteral("A|B"));
  starte(m.wurzelLaden());  // a tree that is there is not loaded again
  EXPECT_EQ(q.angefragt, QList<qint64>{0});

  starte(m.umschalten(1));
  starte(m.umschalten(1));  // a second click while loading is ignored
  EXPECT_TRUE(m.laedt(1));
  q.freigeben(1);
  EXPECT_EQ(bild(m), QStringLiteral("A-|  A1|  A2|B"));
  EXPECT_EQ(q.angefragt.count(1), 1);
  starte(m.umschalten(11));
  q.freigeben(11);
  EXPECT_EQ(bild(m), QStringLiteral("A-|  A1-|    A1a|  A2|B"));
  // Each node's parent row, as Left goes there: A2 skips its cousin A1a.
  std::vector<int> eltern;
  for (int z = 0; z <= m.rowCount(); ++z) eltern.push_back(m.elternZeile(z));
  EXPECT_EQ(eltern, (std::vector<int>{-1, 0, 1, 0, -1, -1}));

  // Collapsing two levels stops at the sibling.
  starte(m.umschalten(1));
  EXPECT_EQ(bild(m), QStringLiteral("A|B"));
  // An empty expansion hides the chevron for good.
  starte(m.umschalten(2));
  q.freigeben(2);
  EXPECT_EQ(bild(m), QStringLiteral("A|B-∅"));
}

TEST(OrdnerBaum, LetzterKnotenUndEinklappenWaehrendEinNachfahreLaedt) {
  Quelle q;
  q.kinder[0] = ordner({{1, "A"}, {2, "B"}});
  q.kinder[2] = ordner({{21, "B1"}});
  q.kinder[21] = ordner({{211, "B1a"}});
  OrdnerBaumModel m(q.lader());
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  starte(m.wurzelLaden());
  q.freigeben(0);
  starte(m.umschalten(2));
  q.freigeben(2);
  EXPECT_EQ(bild(m), QStringLiteral("A|B-|  B1"));
  starte(m.umschalten(21));  // loads …
  starte(m.umschalten(2));   // … while its parent collapses
  EXPECT_EQ(bild(m), QStringLiteral("A|B"));
  q.freigeben(21);  // its node is gone: nothing is inserted
  EXPECT_EQ(bild(m), QStringLiteral("A|B"));
}

TEST(OrdnerBaum, FehlgeschlageneLadungen) {
  Quelle q;  // every answer empty: as a failed listing gives
  OrdnerBaumModel m(q.lader());
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  starte(m.wurzelLaden());
  q.freigeben(0);
  EXPECT_TRUE(m.nodes().empty());

  Quelle q2;
  q2.kinder[0] = ordner({{1, "A"}});
  auto* weg = new OrdnerBaumModel(q2.lader());
  starte(weg->wurzelLaden());
  delete weg;  // results for a view that is gone are dropped
  q2.freigeben(0);
  SUCCEED();
}

#include "ordner_baum_test.moc"
