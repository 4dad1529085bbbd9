// bench_thumbnail_stall: 2,000 image files as tiles; a fake client answers
// every thumbnail request after 5 ms with the same 1024 x 1024 PNG. While
// the view pages through the tiles, a 2 ms heartbeat on the GUI thread
// records its longest gap. Prints:
//   thumbnail_stall_vs_gui_decode  our longest gap against the same run decoding on the GUI thread (ms)
//   thumbnail_stall_ms             our longest gap against the 50 ms that a user notices as a stutter
// Ratios read reference / ours: above 1, ours stalls less.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "VarnelQuillbankKit/design/bild_quelle.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"

using namespace vqkit;

namespace {

constexpr int kDateien = 2000;
constexpr int kAntwortMs = 5;

QByteArray grossesPng() {
  // A picture with detail, so that decoding costs what a photo's would.
  QImage bild(1024, 1024, QImage::Format_RGB32);
  QPainter p(&bild);
  for (int y = 0; y < 1024; y += 8)
    for (int x = 0; x < 1024; x += 8) p.fillRect(x, y, 8, 8, QColor::fromHsv((x * 7 + y * 3) % 360, 160 + (x ^ y) % 90, 200));
  p.end();
  QByteArray daten;
  QBuffer b(&daten);
  b.open(QIODevice::WriteOnly);
  bild.save(&b, "PNG");
  return daten;
}

class FakeAbruf : public ThumbnailAbruf {
 public:
  explicit FakeAbruf(QByteArray daten) : daten_(std::move(daten)) {}
  quintptr generation() const override { return 1; }
  void abrufen(qint64, std::function<void(std::optional<QByteArray>)> fertig) override {
    QTimer::singleShot(kAntwortMs, Qt::PreciseTimer, [d = daten_, fertig = std::move(fertig)] { fertig(d); });
  }

 private:
  QByteArray daten_;
};

// The reference: the same fetching rules, but the picture is decoded on the
// GUI thread when its bytes arrive.
class GuiDekodierLader : public QObject, public BildQuelle {
 public:
  explicit GuiDekodierLader(ThumbnailAbruf* abruf, QWidget* ansicht) : abruf_(abruf), ansicht_(ansicht) {}
  std::optional<QPixmap> bild(qint64 id, qint64 version, bool hasThumbnail) override {
    if (!hasThumbnail) return std::nullopt;
    if (auto b = ThumbnailCache::shared().get({id, version})) return b;
    versionen_[id] = version;
    if (!angefragt_.contains(id)) {
      angefragt_.insert(id);
      reihe_.push_back(id);
      if (!geplant_) {
        geplant_ = true;
        QTimer::singleShot(0, this, [this] { pumpen(); });
      }
    }
    return std::nullopt;
  }

 private:
  void pumpen() {
    geplant_ = false;
    schlange_.assign(reihe_.begin(), reihe_.end());
    reihe_.clear();
    angefragt_.clear();
    weiter();
  }
  void weiter() {
    while (imFlug_.size() < 4 && !schlange_.empty()) {
      const qint64 id = schlange_.front();
      schlange_.pop_front();
      if (imFlug_.contains(id) || ThumbnailCache::shared().bilder().contains({id, versionen_.value(id)})) continue;
      imFlug_.insert(id);
      abruf_->abrufen(id, [self = QPointer<GuiDekodierLader>(this), id](std::optional<QByteArray> d) {
        if (self) self->angekommen(id, std::move(d));
      });
    }
  }
  void angekommen(qint64 id, std::optional<QByteArray> d) {
    imFlug_.remove(id);
    if (d) {
      const QImage b = thumbnailDekodieren(*d);
      if (!b.isNull()) ThumbnailCache::shared().put({id, versionen_.value(id)}, QPixmap::fromImage(b));
      if (ansicht_) ansicht_->update();
    }
    weiter();
  }
  ThumbnailAbruf* abruf_;
  QPointer<QWidget> ansicht_;
  QHash<qint64, qint64> versionen_;
  std::deque<qint64> reihe_, schlange_;
  QSet<qint64> angefragt_, imFlug_;
  bool geplant_ = false;
};

QList<SammelGruppe> bilder() {
  QList<SammelEintrag> e;
  for (int i = 0; i < kDateien; ++i) {
    varnelcore::FileItem d;
    d.id = i + 1;
    d.name = "Foto " + std::to_string(1000 + i) + ".jpg";
    d.mime_type = "image/jpeg";
    d.has_thumbnail = true;
    d.size = 2400000 + i;
    d.updated_at = "2024-05-01 10:00:00";
    e.append(SammelEintrag{d, std::nullopt});
  }
  return {SammelGruppe{QStringLiteral("fotos"), std::nullopt, e}};
}

// Pages through the tiles (one page every 16 ms, down and back up, then a
// pause for the last answers) and returns the longest heartbeat gap in ms.
double laengsteLuecke(DateiSammlung& sammlung) {
  QAbstractItemView* v = sammlung.ansicht();
  QScrollBar* s = v->verticalScrollBar();
  double laengste = 0;
  QElapsedTimer uhr;
  uhr.start();
  qint64 letzter = uhr.nsecsElapsed();
  QTimer puls;
  puls.setTimerType(Qt::PreciseTimer);
  QObject::connect(&puls, &QTimer::timeout, [&] {
    const qint64 jetzt = uhr.nsecsElapsed();
    laengste = std::max(laengste, (jetzt - letzter) / 1e6);
    letzter = jetzt;
  });
  std::vector<int> stellen;
  for (int y = 0; y <= s->maximum(); y += v->viewport()->height()) stellen.push_back(y);
  for (int i = static_cast<int>(stellen.size()) - 1; i >= 0; --i) stellen.push_back(stellen[static_cast<std::size_t>(i)]);
  std::size_t i = 0;
  QTimer blaettern;
  blaettern.setTimerType(Qt::PreciseTimer);
  QObject::connect(&blaettern, &QTimer::timeout, [&] {
    if (i < stellen.size()) s->setValue(stellen[i++]);
  });
  QEventLoop schleife;
  QTimer::singleShot(static_cast<int>(stellen.size()) * 16 + 600, &schleife, &QEventLoop::quit);
  letzter = uhr.nsecsElapsed();
  puls.start(2);
  blaettern.start(16);
  schleife.exec();
  return laengste;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir einstellungen;
  qputenv("XDG_CONFIG_HOME", einstellungen.path().toLocal8Bit());
  QApplication app(argc, argv);
  QFont f = QApplication::font();
  f.setPixelSize(13);
  QApplication::setFont(f);
  Animationen::setAn(false);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));

  FakeAbruf abruf(grossesPng());
  std::vector<double> ours, ref;
  for (int lauf = 0; lauf < 5; ++lauf) {
    for (bool imPool : {lauf % 2 == 0, lauf % 2 != 0}) {
      ThumbnailCache::shared().clear();
      DateiSammlung sammlung(bilder(), {});
      sammlung.resize(1000, 800);
      sammlung.show();
      QApplication::processEvents();
      if (imPool) {
        ThumbnailLader lader(&abruf);
        sammlung.setBildQuelle(&lader);
        ours.push_back(laengsteLuecke(sammlung));
        sammlung.setBildQuelle(nullptr);
        QThreadPool::globalInstance()->waitForDone();
      } else {
        GuiDekodierLader lader(&abruf, sammlung.ansicht()->viewport());
        sammlung.setBildQuelle(&lader);
        ref.push_back(laengsteLuecke(sammlung));
        sammlung.setBildQuelle(nullptr);
      }
      QApplication::processEvents();
    }
  }
  const double o = median(ours), r = median(ref);
  std::printf("%-32s %14.2f %14.2f %8.2f\n", "thumbnail_stall_vs_gui_decode", o, r, r / o);
  std::printf("%-32s %14.2f %14.2f %8.2f\n", "thumbnail_stall_ms", o, 50.0, 50.0 / o);
  return 0;
}
