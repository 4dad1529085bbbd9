// The download of a file's current version into the local cache.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <algorithm>

#include "VarnelCore/lokaler_name.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/antwort_groesse.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/system_fehler.h"

namespace vqkit {

using varnelcore::FfiClient;
using varnelcore::FfiError;
using varnelcore::FileItem;

namespace {

constexpr std::int64_t kBlock = 4'194'304;

std::string zahl(std::int64_t v) { return std::to_string(v); }

FfiError kurzerBlock(std::int64_t offset, std::int64_t erhalten, std::int64_t laenge) {
  return FfiError(FfiError::Kind::Network,
                  "Die Übertragung brach ab (" + zahl(erhalten) + " statt " + zahl(laenge) + " Bytes).",
                  "Block bei " + zahl(offset) + ": " + zahl(erhalten) + " von " + zahl(laenge) + " Bytes");
}

// Runs on the pool: fetches `anfrage` bytes from `offset` and appends them,
// written from the core's own block without a copy. Only this block is held
// in memory; the core reads no more of the answer than asked for.
std::int64_t holeUndSchreibe(FfiClient& c, QFile& teil, const QString& genannt, std::int64_t id, std::int64_t offset,
                             std::int64_t anfrage, std::int64_t erwartet) {
  pruefeGroesse(erwartet);
  const auto bytes = c.downloadFileRangeView(id, offset, anfrage);
  const auto erhalten = static_cast<std::int64_t>(bytes.size());
  // A whole file of another size than its record says (shorter or longer)
  // is refused: kept, it would be fetched at every open.
  pruefeNichtLaenger(erhalten, erwartet);
  if (erhalten < erwartet) throw kurzerBlock(offset, erhalten, erwartet);
  const auto geschrieben = teil.write(reinterpret_cast<const char*>(bytes.data()), erhalten);
  if (geschrieben != erhalten || !teil.flush())
    throw std::runtime_error(
        (genannt + QStringLiteral(" lässt sich nicht schreiben: ") + systemFehlerText(teil.errorString()))
            .toStdString());
  return erhalten;
}

Fehler dateiFehler(const QString& text) { return Fehler{std::nullopt, text.toStdString()}; }

}  // namespace

QString SessionModel::downloadName(const FileItem& file) {
  return QString::fromStdString(varnelcore::lokalerName(file.name, file.id));
}

QCoro::Task<SessionModel::DownloadErgebnis> SessionModel::download(FileItem file, std::function<void(double)> progress,
                                                                   std::shared_ptr<std::atomic<bool>> abbrechen) {
  using A = DownloadAusgang;
  auto c = d_->client_;
  if (!c) co_return DownloadErgebnis{A::ohneClient, std::nullopt};
  const auto schluessel = std::make_pair(static_cast<qint64>(file.id), static_cast<qint64>(file.current_version));
  // Each caller of a running transfer has its own progress, its own cancel
  // and its own outcome; the transfer ends early only when all cancelled.
  using Aufrufer = std::vector<std::shared_ptr<Innen::DownloadAufrufer>>;
  auto ich =
      std::make_shared<Innen::DownloadAufrufer>(Innen::DownloadAufrufer{std::move(progress), std::move(abbrechen)});
  auto hatAbgebrochen = [](const Innen::DownloadAufrufer& a) { return a.abbrechen && a.abbrechen->load(); };
  auto alleAbgebrochen = [hatAbgebrochen](const Aufrufer& alle) {
    return std::all_of(alle.begin(), alle.end(), [&](const auto& a) { return hatAbgebrochen(*a); });
  };
  // A caller that cancelled while the transfer went on for another one gets
  // no file; otherwise the transfer's outcome.
  auto eigenes = [ich, hatAbgebrochen, alleAbgebrochen](const Aufrufer& alle, const DownloadErgebnis& r) {
    if (hatAbgebrochen(*ich) && !alleAbgebrochen(alle)) return DownloadErgebnis{A::abgebrochen, std::nullopt};
    return r;
  };
  if (auto laeuft = d_->downloads_.find(schluessel); laeuft != d_->downloads_.end()) {
    // The same local path is being written: join that transfer.
    auto alle = laeuft->second.aufrufer;
    alle->push_back(ich);
    auto erster = laeuft->second.ergebnis;
    auto r = co_await erster;
    co_return eigenes(*alle, r);
  }
  QPromise<DownloadErgebnis> versprechen;
  versprechen.start();
  auto aufrufer = std::make_shared<Aufrufer>();
  aufrufer->push_back(ich);
  d_->downloads_.emplace(schluessel, Innen::LaufenderDownload{versprechen.future(), aufrufer});
  auto alleFortschritte = [aufrufer](double anteil) {
    for (const auto& a : *aufrufer)
      if (a->progress) a->progress(anteil);
  };
  QPointer<SessionModel> self(this);
  auto lauf = d_->downloadLauf(c, std::move(file), alleFortschritte,
                               [aufrufer, alleAbgebrochen] { return alleAbgebrochen(*aufrufer); });
  const auto ergebnis = co_await lauf;
  if (self) d_->downloads_.erase(schluessel);
  versprechen.addResult(ergebnis);
  versprechen.finish();
  co_return eigenes(*aufrufer, ergebnis);
}

QCoro::Task<SessionModel::DownloadErgebnis> SessionModel::Innen::downloadLauf(std::shared_ptr<FfiClient> c,
                                                                              FileItem file,
                                                                              std::function<void(double)> progress,
                                                                              std::function<bool()> abgebrochen) {
  using A = DownloadAusgang;
  const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(file.id).arg(file.current_version);
  const QString ziel = ordner + u'/' + q.downloadName(file);
  const QString teilPfad = ziel + QStringLiteral(".teil");
  const std::int64_t groesse = file.size;
  // Messages name the file as the user knows it, never the cache's path.
  const QString genannt = zitat(QString::fromStdString(file.name));

  const QFileInfo vorhanden(ziel);
  if (vorhanden.exists() && vorhanden.size() == groesse) {
    progress(1.0);
    co_return DownloadErgebnis{A::fertig, QUrl::fromLocalFile(ziel)};
  }

  QPointer<SessionModel> self(&q);
  auto teil = std::make_shared<QFile>(teilPfad);
  // Ends the download without a copy; a failure of this session is reported.
  auto scheitern = [&](std::optional<Fehler> fehler) {
    teil->close();
    QFile::remove(teilPfad);
    if (fehler && self && q.haeltClient(c)) reportError(*fehler);
    return DownloadErgebnis{fehler ? A::fehlgeschlagen : A::abgebrochen, std::nullopt};
  };

  if (!privaterCacheOrdner(QStringLiteral("%1-v%2").arg(file.id).arg(file.current_version)))
    co_return scheitern(dateiFehler(QStringLiteral("Der Ordner für Downloads lässt sich nicht anlegen: ") + ordner));
  if (QFile::exists(teilPfad) && !QFile::remove(teilPfad))
    co_return scheitern(dateiFehler(genannt + QStringLiteral(" lässt sich nicht ersetzen.")));
  if (const auto grund = privatAnlegen(*teil))
    co_return scheitern(
        dateiFehler(genannt + QStringLiteral(" lässt sich nicht anlegen: ") + systemFehlerText(*grund)));

  if (groesse <= kBlock) {
    // Asked with one byte more than the record gives: a longer file shows,
    // and no answer is read beyond that.
    auto ganz = imPool(pool_, Vorrang::nutzer, [c, teil, genannt, id = file.id, groesse] {
      return holeUndSchreibe(*c, *teil, genannt, id, 0, mitEinemByteMehr(groesse), groesse);
    });
    auto r = co_await ganz;
    if (!self || !q.haeltClient(c)) co_return scheitern(std::nullopt);
    if (!r.ok()) co_return scheitern(r.fehler());
  } else {
    std::int64_t offset = 0;
    if (abgebrochen()) co_return scheitern(std::nullopt);
    for (;;) {
      const std::int64_t laenge = std::min(groesse - offset, kBlock);
      auto block = imPool(pool_, Vorrang::nutzer, [c, teil, genannt, id = file.id, offset, laenge] {
        return holeUndSchreibe(*c, *teil, genannt, id, offset, laenge, laenge);
      });
      auto r = co_await block;
      // Signed out or another account meanwhile: no copy, no message.
      if (!self || !q.haeltClient(c)) co_return scheitern(std::nullopt);
      if (!r.ok()) co_return scheitern(r.fehler());
      offset += laenge;
      progress(static_cast<double>(offset) / static_cast<double>(groesse));
      if (offset >= groesse) break;
      if (abgebrochen()) co_return scheitern(std::nullopt);
    }
  }

  teil->close();
  if (teil->error() != QFileDevice::NoError)
    co_return scheitern(
        dateiFehler(genannt + QStringLiteral(" lässt sich nicht schreiben: ") + systemFehlerText(teil->errorString())));
  if (QFile::exists(ziel) && !QFile::remove(ziel))
    co_return scheitern(dateiFehler(genannt + QStringLiteral(" lässt sich nicht ersetzen.")));
  if (!QFile::rename(teilPfad, ziel))
    co_return scheitern(dateiFehler(genannt + QStringLiteral(" lässt sich nicht an seinen Platz legen.")));
  progress(1.0);
  co_return DownloadErgebnis{A::fertig, QUrl::fromLocalFile(ziel)};
}

}  // namespace vqkit
