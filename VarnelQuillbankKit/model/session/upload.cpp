// Putting one local file into a folder on the server.
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <limits>

#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/system_fehler.h"

namespace vqkit {

using varnelcore::FfiClient;
using varnelcore::FfiUploadResult;

namespace {

// The core interface carries at most this many bytes in one value.
constexpr qint64 kGroessteDatei = std::numeric_limits<std::int32_t>::max();

struct Gelesen {
  std::shared_ptr<varnelcore::CoreBytes> inhalt;  // read straight into the core's buffer: sent without a copy
  std::string mimeType;
};

// Runs on the pool: the whole file and its media type.
Gelesen leseDatei(const QString& pfad) {
  QFile datei(pfad);
  if (!datei.open(QIODevice::ReadOnly)) throw std::runtime_error(systemFehlerText(datei.errorString()).toStdString());
  Gelesen g;
  const qint64 groesse = datei.size();
  if (groesse > kGroessteDatei) throw std::runtime_error("Die Datei ist größer als 2 GiB.");
  g.inhalt = std::make_shared<varnelcore::CoreBytes>(static_cast<std::size_t>(groesse));
  qint64 gelesen = 0;
  while (gelesen < groesse) {
    const qint64 n = datei.read(reinterpret_cast<char*>(g.inhalt->data()) + gelesen, groesse - gelesen);
    if (n < 0) throw std::runtime_error(systemFehlerText(datei.errorString()).toStdString());
    if (n == 0) break;  // shrank while being read: send what is there
    gelesen += n;
  }
  g.inhalt->truncate(static_cast<std::size_t>(gelesen));
  const QMimeType typ = QMimeDatabase().mimeTypeForFile(pfad);
  g.mimeType = typ.isValid() && !typ.isDefault() ? typ.name().toStdString() : "application/octet-stream";
  return g;
}

}  // namespace

QCoro::Task<bool> SessionModel::upload(QUrl datei, std::optional<qint64> zielOrdner) {
  auto c = d_->client_;
  if (!c) co_return false;
  // The target is fixed now: a folder change while the file is read or
  // sent does not move it elsewhere.
  const qint64 ziel = zielOrdner.value_or(d_->currentFolderId_);
  const QString name = datei.fileName();
  const QString pfad = datei.toLocalFile();
  auto nichtLesbar = [&](const QString& grund) {
    d_->setErrorMessage(name + QStringLiteral(" lässt sich nicht lesen: ") + grund);
  };
  const QFileInfo info(pfad);
  if (info.exists() && info.isFile() && info.size() > kGroessteDatei) {
    nichtLesbar(QStringLiteral("Die Datei ist größer als 2 GiB."));
    co_return false;
  }
  QPointer<SessionModel> self(this);
  // Read on the pool: a large file or a slow disk never stalls the window.
  auto lesen = imPool(d_->pool_, Vorrang::nutzer, [pfad] { return leseDatei(pfad); });
  auto gelesen = co_await lesen;
  if (!self) co_return false;
  // Read for an earlier sign-in: never sent into another account.
  if (!haeltClient(c)) co_return false;
  if (!gelesen.ok()) {
    nichtLesbar(gelesen.fehler().nutzerText());
    co_return false;
  }
  auto senden = d_->perform(
      [ziel, n = name.toStdString(), inhalt = std::make_shared<Gelesen>(std::move(gelesen.wert()))](FfiClient& k) {
        return k.uploadFileInPlace(ziel, n, inhalt->mimeType, std::move(*inhalt->inhalt), std::nullopt, std::nullopt);
      });
  auto ergebnis = co_await senden;
  if (!self || !ergebnis) co_return false;
  auto nachher = d_->nachAenderung(c);
  co_await nachher;
  if (!self) co_return true;
  d_->reportUploadResult(*ergebnis, name);
  co_return true;
}

void SessionModel::Innen::reportUploadResult(const FfiUploadResult& ergebnis, const QString& name) {
  if (ergebnis.deduplicated) {
    setHinweis(Hinweis(zitat(name) + QStringLiteral(" lag schon da — nichts übertragen.")));
  } else if (ergebnis.renamed) {
    setHinweis(Hinweis(QStringLiteral("Abgelegt als ") + zitat(QString::fromStdString(ergebnis.file.name)) +
                       QStringLiteral(" — ") + zitat(name) + QStringLiteral(" gab es schon.")));
  }
}

}  // namespace vqkit
