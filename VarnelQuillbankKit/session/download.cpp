// The download of a file's current version into the local cache.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include "VarnelQuillbankKit/session/app_einstellungen.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

using varnelcore::FfiClient;
using varnelcore::FfiError;
using varnelcore::FileItem;

namespace {

// 4 MiB (4 × 1,048,576 bytes). A file of exactly this size is still fetched whole.
constexpr std::int64_t kBlock = 4'194'304;

std::string zahl(std::int64_t v) { return std::to_string(v); }

FfiError kurzerBlock(std::int64_t offset, std::int64_t erhalten, std::int64_t laenge) {
  return FfiError(FfiError::Kind::Network,
                  "Die Übertragung brach ab (" + zahl(erhalten) + " statt " + zahl(laenge) + " Bytes).",
                  "Block bei " + zahl(offset) + ": " + zahl(erhalten) + " von " + zahl(laenge) + " Bytes");
}

// Runs on the pool: fetches one part (or the whole file) and appends it,
// written from the core's own block without a copy. Only this block is held
// in memory.
std::int64_t holeUndSchreibe(FfiClient& c, QFile& teil, std::int64_t id, std::int64_t offset,
                             std::optional<std::int64_t> laenge, std::int64_t erwartet) {
  const auto bytes = laenge ? c.downloadFileRangeView(id, offset, *laenge) : c.downloadFileView(id);
  const auto erhalten = static_cast<std::int64_t>(bytes.size());
  // A requested range must arrive with its exact length. A whole file may be longer than the size
  // in its record, but not shorter.
  if (erhalten < erwartet || (laenge && erhalten != *laenge)) throw kurzerBlock(offset, erhalten, erwartet);
  const auto geschrieben = teil.write(reinterpret_cast<const char*>(bytes.data()), erhalten);
  // Flushing after each block brings a write error, such as a full disk, to light here instead of
  // at the end.
  if (geschrieben != erhalten || !teil.flush())
    throw std::runtime_error(QStringLiteral("„%1“ lässt sich nicht schreiben: %2")
                                 .arg(QFileInfo(teil.fileName()).fileName(), teil.errorString())
                                 .toStdString());
  return erhalten;
}

Fehler dateiFehler(const QString& text) { return Fehler{std::nullopt, text.toStdString()}; }

}  // namespace

// Reduces the server's name to its last path component: "a/b.txt" becomes "b.txt", and a name
// without a slash stays whole because lastIndexOf gives -1.
QString SessionModel::downloadName(const FileItem& file) {
  const QString server = QString::fromStdString(file.name);
  const QString letzter = server.mid(server.lastIndexOf(u'/') + 1);
  // These cannot name a file inside the folder, for example the empty rest of "a/", so the file's
  // id serves as the name.
  if (letzter.isEmpty() || letzter == u"." || letzter == u".." || letzter.contains(QChar(u'\0')))
    return QString::number(file.id);
  return letzter;
}

QCoro::Task<SessionModel::DownloadErgebnis> SessionModel::download(FileItem file, std::function<void(double)> progress,
                                                                   std::shared_ptr<std::atomic<bool>> abbrechen) {
  using A = DownloadAusgang;
  // The local copy keeps the client alive across the waits and lets haeltClient tell later whether
  // the session still uses it.
  auto c = client_;
  if (!c) co_return DownloadErgebnis{A::ohneClient, std::nullopt};
  if (!progress) progress = [](double) {};
  // Id and version also make up the folder name on disk, so equal keys mean the same target
  // folder. Taken before file is moved away.
  const auto schluessel = std::make_pair(static_cast<qint64>(file.id), static_cast<qint64>(file.current_version));
  if (auto laeuft = downloads_.find(schluessel); laeuft != downloads_.end()) {
    // The same local path is being written: wait for that download.
    auto erster = laeuft->second;
    auto r = co_await erster;
    // A caller that joined gets no steps in between, only the final 1.0.
    if (r.ausgang == A::fertig) progress(1.0);
    co_return r;
  }
  QPromise<DownloadErgebnis> versprechen;
  versprechen.start();
  // Registered before the run starts, so a second call during its first wait already finds it.
  downloads_.emplace(schluessel, versprechen.future());
  QPointer<SessionModel> self(this);
  auto lauf = downloadLauf(c, std::move(file), std::move(progress), std::move(abbrechen));
  auto ergebnis = co_await lauf;
  // Removed before the result is published, so a later call starts afresh and can retry after a
  // failure. The promise is fulfilled even when the session is gone, because joined callers still
  // wait on it.
  if (self) downloads_.erase(schluessel);
  versprechen.addResult(ergebnis);
  versprechen.finish();
  co_return ergebnis;
}

QCoro::Task<SessionModel::DownloadErgebnis> SessionModel::downloadLauf(std::shared_ptr<FfiClient> c, FileItem file,
                                                                       std::function<void(double)> progress,
                                                                       std::shared_ptr<std::atomic<bool>> abbrechen) {
  using A = DownloadAusgang;
  // File 5 in version 3 goes to "5-v3". A new version gets a folder of its own, which is why the
  // size alone decides below whether the copy there can be used.
  const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(file.id).arg(file.current_version);
  const QString ziel = ordner + u'/' + downloadName(file);
  // Data is collected under this name and renamed at the end, so an interrupted run leaves nothing
  // under the final name.
  const QString teilPfad = ziel + QStringLiteral(".teil");
  const std::int64_t groesse = file.size;

  const QFileInfo vorhanden(ziel);
  if (vorhanden.exists() && vorhanden.size() == groesse) {
    progress(1.0);
    co_return DownloadErgebnis{A::fertig, QUrl::fromLocalFile(ziel)};
  }

  QPointer<SessionModel> self(this);
  // Shared with the pool jobs, which keep the file object alive while they write.
  auto teil = std::make_shared<QFile>(teilPfad);
  // Ends the download without a copy; a failure of this session is reported.
  auto scheitern = [&](std::optional<Fehler> fehler) {
    teil->close();
    QFile::remove(teilPfad);
    // No error means a cancelled run. An error is reported only while the session exists and still
    // holds the client the run began with.
    if (fehler && self && haeltClient(c)) reportError(*fehler);
    return DownloadErgebnis{fehler ? A::fehlgeschlagen : A::abgebrochen, std::nullopt};
  };
  auto abgebrochen = [&] { return abbrechen && abbrechen->load(); };

  if (!QDir().mkpath(ordner) || !QFileInfo(ordner).isDir())
    co_return scheitern(dateiFehler(QStringLiteral("Der Ordner für Downloads lässt sich nicht anlegen: ") + ordner));
  if (QFile::exists(teilPfad) && !QFile::remove(teilPfad))
    co_return scheitern(dateiFehler(QStringLiteral("„%1“ lässt sich nicht ersetzen.").arg(teilPfad)));
  if (!teil->open(QIODevice::WriteOnly | QIODevice::Truncate))
    co_return scheitern(dateiFehler(
        QStringLiteral("„%1“ lässt sich nicht anlegen: %2").arg(QFileInfo(teilPfad).fileName(), teil->errorString())));

  if (groesse <= kBlock) {
    auto ganz = imPool(pool_, Vorrang::nutzer, [c, teil, id = file.id, groesse] {
      return holeUndSchreibe(*c, *teil, id, 0, std::nullopt, groesse);
    });
    auto r = co_await ganz;
    // Tested before the result, so that a failure belonging to an earlier sign-in brings up no
    // message.
    if (!self || !haeltClient(c)) co_return scheitern(std::nullopt);
    if (!r.ok()) co_return scheitern(r.fehler());
  } else {
    std::int64_t offset = 0;
    if (abgebrochen()) co_return scheitern(std::nullopt);
    for (;;) {
      // The last block is whatever remains: 10,000,000 bytes arrive as 4,194,304, 4,194,304 and
      // 1,611,392.
      const std::int64_t laenge = std::min(groesse - offset, kBlock);
      // The next job starts only after this one is awaited, so the blocks are appended in order.
      auto block = imPool(pool_, Vorrang::nutzer, [c, teil, id = file.id, offset, laenge] {
        return holeUndSchreibe(*c, *teil, id, offset, laenge, laenge);
      });
      auto r = co_await block;
      // Signed out or another account meanwhile: no copy, no message.
      if (!self || !haeltClient(c)) co_return scheitern(std::nullopt);
      if (!r.ok()) co_return scheitern(r.fehler());
      offset += laenge;
      progress(static_cast<double>(offset) / static_cast<double>(groesse));
      if (offset >= groesse) break;
      // Asked after the end test, so a cancel that arrives with the last block does not discard a
      // complete file.
      if (abgebrochen()) co_return scheitern(std::nullopt);
    }
  }

  teil->close();
  if (teil->error() != QFileDevice::NoError)
    co_return scheitern(dateiFehler(
        QStringLiteral("„%1“ lässt sich nicht schreiben: %2").arg(QFileInfo(teilPfad).fileName(), teil->errorString())));
  // QFile::rename does not overwrite, so an old copy of another size must go first.
  if (QFile::exists(ziel) && !QFile::remove(ziel))
    co_return scheitern(dateiFehler(QStringLiteral("„%1“ lässt sich nicht ersetzen.").arg(ziel)));
  if (!QFile::rename(teilPfad, ziel))
    co_return scheitern(dateiFehler(QStringLiteral("„%1“ lässt sich nicht an seinen Platz legen.").arg(ziel)));
  progress(1.0);
  co_return DownloadErgebnis{A::fertig, QUrl::fromLocalFile(ziel)};
}

}  // namespace vqkit
