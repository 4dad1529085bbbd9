// bench_collection_view: the grouped collection (list and tiles) over
// 100,000 synthetic files against QListView with uniform item sizes and the
// default delegate over a QStringListModel of the same names, offscreen,
// 1000 x 800. Prints:
//   collection_list_viewport_vs_qlistview   median repaint of one viewport while paging down and back (ms)
//   collection_tiles_viewport_vs_qlistview  the same in tile mode
//   collection_reset_vs_qlistview           records to the first painted viewport (ms); the reference
//                                           builds its model from the records' names
// Ratios read reference / ours: above 1, ours is faster.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/gestaltung.h"

using namespace vqkit;

namespace {

constexpr int kAnzahl = 100000;

Liste<varnelcore::FileItem> dateien() {
  static const char* const arten[][2] = {{"pdf", "application/pdf"}, {"jpg", "image/jpeg"}, {"docx", ""},
                                         {"xlsx", ""},               {"txt", "text/plain"},  {"zip", ""}};
  std::vector<varnelcore::FileItem> v;
  v.reserve(kAnzahl);
  for (int i = 0; i < kAnzahl; ++i) {
    varnelcore::FileItem d;
    d.id = i + 1;
    const auto& art = arten[i % 6];
    d.name = "Bericht " + std::to_string(100000 + i) + " Abteilung " + std::to_string(i % 37) + "." + art[0];
    d.mime_type = art[1];
    d.size = 1000 + static_cast<std::int64_t>(i) * 7919 % 50000000;
    d.updated_at = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 12:34:56";
    d.item_type = "file";
    v.push_back(std::move(d));
  }
  return Liste<varnelcore::FileItem>(std::move(v));
}

// As a section builds its groups from the session's list.
QList<SammelGruppe> gruppen(const Liste<varnelcore::FileItem>& v) {
  return {SammelGruppe{QStringLiteral("alle"), QStringLiteral("Alle Dateien"), eintraegeAus(v)}};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits until a batched layout has reached the end (the scroll range stops growing).
void layoutAbwarten(QAbstractItemView* v) {
  int vorher = -1, gleich = 0;
  while (gleich < 3) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    const int jetzt = v->verticalScrollBar()->maximum();
    gleich = jetzt == vorher ? gleich + 1 : 0;
    vorher = jetzt;
  }
}

// Median time of a synchronous repaint of the viewport at each page while
// paging down through the whole list and back up.
double blaettern(QAbstractItemView* v) {
  QScrollBar* s = v->verticalScrollBar();
  const int seite = std::max(1, v->viewport()->height());
  std::vector<int> stellen;
  for (int y = 0; y <= s->maximum(); y += seite) stellen.push_back(y);
  for (int i = static_cast<int>(stellen.size()) - 1; i >= 0; --i) stellen.push_back(stellen[static_cast<std::size_t>(i)]);
  // Every page of 100,000 rows would take long; every step-th page is plenty.
  const std::size_t schritt = std::max<std::size_t>(1, stellen.size() / 400);
  std::vector<double> zeiten;
  for (std::size_t i = 0; i < stellen.size(); i += schritt) {
    s->setValue(stellen[i]);
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    v->viewport()->repaint();
    zeiten.push_back(t.nsecsElapsed() / 1e6);
  }
  return median(zeiten);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir einstellungen;  // the view setting is written here, not into the user's settings
  qputenv("XDG_CONFIG_HOME", einstellungen.path().toLocal8Bit());
  QApplication app(argc, argv);
  QFont f = QApplication::font();
  f.setPixelSize(13);
  QApplication::setFont(f);
  Animationen::setAn(false);

  // The records as the session publishes them: one shared immutable list.
  const Liste<varnelcore::FileItem> records = dateien();

  // Reference: QListView with uniform item sizes over the names.
  QStringListModel namenModell;
  QListView referenz;
  referenz.setUniformItemSizes(true);
  referenz.setModel(&namenModell);
  referenz.resize(1000, 800);
  referenz.show();

  DateiSammlung sammlung({}, {});
  sammlung.resize(1000, 800);
  sammlung.show();
  QApplication::processEvents();

  const int laeufe = 5;
  std::vector<double> resetOurs, resetRef;
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    namenModell.setStringList({});
    sammlung.setGruppen({});
    QApplication::processEvents();
    {
      QElapsedTimer t;
      t.start();
      QStringList namen;
      namen.reserve(static_cast<qsizetype>(records.size()));
      for (const auto& d : records) namen << QString::fromStdString(d.name);
      namenModell.setStringList(namen);
      referenz.viewport()->repaint();
      resetRef.push_back(t.nsecsElapsed() / 1e6);
    }
    {
      AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
      QElapsedTimer t;
      t.start();
      sammlung.setGruppen(gruppen(records));
      sammlung.ansicht()->viewport()->repaint();
      resetOurs.push_back(t.nsecsElapsed() / 1e6);
    }
  }

  layoutAbwarten(&referenz);
  const double refSeite = blaettern(&referenz);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
  layoutAbwarten(sammlung.ansicht());
  const double listeSeite = blaettern(sammlung.ansicht());
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  layoutAbwarten(sammlung.ansicht());
  const double kachelSeite = blaettern(sammlung.ansicht());

  const double rOurs = median(resetOurs), rRef = median(resetRef);
  std::printf("%-32s %14.3f %14.3f %8.2f\n", "collection_list_viewport_vs_qlistview", listeSeite, refSeite, refSeite / listeSeite);
  std::printf("%-32s %14.3f %14.3f %8.2f\n", "collection_tiles_viewport_vs_qlistview", kachelSeite, refSeite, refSeite / kachelSeite);
  std::printf("%-32s %14.3f %14.3f %8.2f\n", "collection_reset_vs_qlistview", rOurs, rRef, rRef / rOurs);
  return 0;
}
