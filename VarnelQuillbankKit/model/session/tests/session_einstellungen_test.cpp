// Settings the session and the views keep: reads answer from memory and never
// wait for the worker that writes the file; the file gets every write, in
// order.
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// Holds the settings worker until freigeben(); a watchdog frees it after
// 20 s, so a read that waits for the worker ends the test with a failure
// instead of hanging it.
class Sperre {
 public:
  Sperre() {
    waechter_ = std::thread([this] {
      std::unique_lock l(m_);
      if (!cv_.wait_for(l, std::chrono::seconds(20), [this] { return frei_; })) {
        frei_ = true;
        vomWaechter_ = true;
        cv_.notify_all();
      }
    });
  }
  ~Sperre() {
    freigeben();
    waechter_.join();
  }
  void warten() {
    {
      std::lock_guard l(m_);
      gesperrt_ = true;
    }
    cv_.notify_all();
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return frei_; });
  }
  // True once the worker is held.
  bool haelt() {
    std::lock_guard l(m_);
    return gesperrt_ && !frei_;
  }
  void freigeben() {
    std::lock_guard l(m_);
    frei_ = true;
    cv_.notify_all();
  }
  bool vomWaechterFreigegeben() {
    std::lock_guard l(m_);
    return vomWaechter_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool gesperrt_ = false;
  bool frei_ = false;
  bool vomWaechter_ = false;
  std::thread waechter_;
};

}  // namespace

TEST(Einstellungen, EinLesenAntwortetWaehrendDerSchreiberHaengtUndDieDateiBekommtJedesSchreibenInReihe) {
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  const QString datei = ordner.filePath(QStringLiteral("einstellungen.ini"));
  {
    QSettings vorher(datei, QSettings::IniFormat);
    vorher.setValue(QStringLiteral("alt"), QStringLiteral("da"));
    vorher.setValue(QStringLiteral("weg"), 1);
  }
  Sperre sperre;
  std::atomic<int> geoeffnet{0};
  {
    EinstellungsSpeicher speicher([&] {
      // The first opening reads the file; the first write holds the worker.
      if (geoeffnet.fetch_add(1) == 1) sperre.warten();
      return std::make_unique<QSettings>(datei, QSettings::IniFormat);
    });
    EXPECT_EQ(speicher.lies(QStringLiteral("alt")).toString(), QStringLiteral("da"));
    speicher.schreibe(QStringLiteral("neu"), 1);
    ASSERT_TRUE(warteBis([&] { return sperre.haelt(); }));
    speicher.schreibe(QStringLiteral("neu"), 2);
    speicher.schreibe(QStringLiteral("weg"), std::nullopt);

    EXPECT_EQ(speicher.lies(QStringLiteral("neu")).toInt(), 2);
    EXPECT_FALSE(speicher.lies(QStringLiteral("weg")).isValid());
    EXPECT_EQ(speicher.lies(QStringLiteral("alt")).toString(), QStringLiteral("da"));
    EXPECT_TRUE(sperre.haelt());  // all of it answered while the worker was held
    sperre.freigeben();
  }  // the store waits for its writes
  EXPECT_FALSE(sperre.vomWaechterFreigegeben());
  QSettings nachher(datei, QSettings::IniFormat);
  EXPECT_EQ(nachher.value(QStringLiteral("neu")).toInt(), 2);
  EXPECT_FALSE(nachher.contains(QStringLiteral("weg")));
  EXPECT_EQ(nachher.value(QStringLiteral("alt")).toString(), QStringLiteral("da"));
}

TEST(Einstellungen, WurzelnameUndServerVorschlagAntwortenWaehrendDerSchreiberHaengt) {
  SessionModel s(testUmgebung());
  intern(s).schreibeEinstellung(QString::fromLatin1(kLetzteFirma), QStringLiteral("Firma X"));
  Sperre sperre;
  auto halten = QtConcurrent::run(&intern(s).einstellungen(), [&] { sperre.warten(); });
  ASSERT_TRUE(warteBis([&] { return sperre.haelt(); }));
  s.merkeServerVorschlag(QStringLiteral("cloud.example"));  // queued behind the held worker
  intern(s).setIsLoggedIn(true);
  EXPECT_EQ(s.rootName(), QStringLiteral("Firma X"));
  EXPECT_EQ(s.serverVorschlag(), QStringLiteral("cloud.example"));
  EXPECT_TRUE(sperre.haelt());
  sperre.freigeben();
  halten.waitForFinished();
  EXPECT_FALSE(sperre.vomWaechterFreigegeben());
  intern(s).einstellungen().waitForDone();
  EXPECT_EQ(appEinstellungen()->value(QString::fromLatin1(kServerVorschlag)).toString(), QStringLiteral("cloud.example"));
  intern(s).setIsLoggedIn(false);
}
