// The lists of the sidebar sections and the account page, the actions on
// their entries, and the lists the pickers and the folder tree fetch.
#include <algorithm>

#include "VarnelCore/sichtbarer_name.h"
#include "VarnelQuillbankKit/model/session/eintrags_grenze.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/trimmen.h"

namespace vqkit {

using varnelcore::FfiClient;
using varnelcore::FileItem;
using varnelcore::Folder;

namespace {

constexpr std::int64_t kPapierkorbSeite = 200;
constexpr std::int64_t kPapierkorbGrenze = 40'000;
constexpr std::int64_t kListenGrenze = 200;
constexpr std::int64_t kPickerSeite = 500;

struct Papierkorb {
  std::vector<Folder> folders;
  std::vector<FileItem> files;
};

// Every trash page in one job: it ends on the first empty page or at the
// offset bound; a failing page fails the whole load.
Papierkorb allePapierkorbSeiten(FfiClient& c) {
  Papierkorb p;
  for (std::int64_t offset = 0; offset < kPapierkorbGrenze; offset += kPapierkorbSeite) {
    auto seite = c.getTrash(kPapierkorbSeite, offset);
    if (seite.folders.empty() && seite.files.empty()) break;
    // A server may send more than a page asks for: the entries are counted,
    // not the requests.
    const bool ordnerVoll = haengeAnBisGrenze(p.folders, std::move(seite.folders));
    const bool dateienVoll = haengeAnBisGrenze(p.files, std::move(seite.files));
    if (ordnerVoll || dateienVoll) break;
  }
  return p;
}

}  // namespace

QCoro::Task<> SessionModel::loadMe() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->withClient([](FfiClient& c) { return c.getMe(); });
  auto r = co_await abfrage;
  if (self && r) d_->setIch(std::move(*r));
}

QCoro::Task<> SessionModel::loadFavorites() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getFavorites(); });
  auto r = co_await abfrage;
  if (self && r) d_->setFavorites(Liste(std::move(*r)));
}

QCoro::Task<> SessionModel::loadRecent() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getRecent(kListenGrenze); });
  auto r = co_await abfrage;
  if (self && r) d_->setRecent(Liste(std::move(*r)));
}

QCoro::Task<> SessionModel::loadShared() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getSharedWithMe(); });
  auto r = co_await abfrage;
  if (self && r) d_->setShared(Liste(std::move(*r)));
}

QCoro::Task<> SessionModel::loadSharedByMe() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getSharedByMe(kListenGrenze, 0); });
  auto r = co_await abfrage;
  if (self && r) d_->setSharedByMe(Liste(std::move(*r)));
}

QCoro::Task<> SessionModel::loadSessions() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform([](FfiClient& c) { return c.getTokens(); });
  auto r = co_await abfrage;
  if (self && r) d_->setSessions(Liste(std::move(*r)));
}

QCoro::Task<> SessionModel::loadTrash() {
  QPointer<SessionModel> self(this);
  auto abfrage = d_->perform(allePapierkorbSeiten);
  auto r = co_await abfrage;
  if (!self || !r) co_return;
  d_->setTrashFolders(Liste(std::move(r->folders)));
  d_->setTrashFiles(Liste(std::move(r->files)));
}

bool inFavoriten(const std::vector<varnelcore::FavoriteEntry>& favoriten, bool istOrdner, qint64 id) {
  return std::any_of(favoriten.begin(), favoriten.end(), [&](const varnelcore::FavoriteEntry& e) {
    return istOrdner ? e.folder && e.folder->id == id : e.file && e.file->id == id;
  });
}

QCoro::Task<SessionModel::FavoritErgebnis> SessionModel::toggleFavorite(QString itemType, qint64 itemId) {
  QPointer<SessionModel> self(this);
  FavoritErgebnis ergebnis;
  // Every step runs with the client the toggle started with: after a
  // sign-out or another sign-in, nothing more is asked or published.
  const auto c = d_->client_;
  auto umschalten =
      d_->performMit(c, [t = itemType.toStdString(), itemId](FfiClient& k) { return k.toggleFavorite(t, itemId); });
  ergebnis.umgeschaltet = (co_await umschalten).has_value();
  if (!self || !haeltClient(c)) co_return FavoritErgebnis{};
  // A refused toggle stays readable: the reloads below start by clearing
  // the error text, and without it the user would never learn the star
  // did not change.
  const auto fehler = ergebnis.umgeschaltet ? std::nullopt : d_->errorMessage_;
  // Reloaded whatever the toggle gave: the list shows the server's state.
  auto abfrage = d_->performMit(c, [](FfiClient& k) { return k.getFavorites(); });
  auto favoriten = co_await abfrage;
  if (!self || !haeltClient(c)) co_return FavoritErgebnis{};
  if (favoriten) {
    ergebnis.stern = inFavoriten(*favoriten, itemType != QStringLiteral("file"), itemId);
    d_->setFavorites(Liste(std::move(*favoriten)));
  }
  // The folder shown (or being opened) shows the item's new star.
  auto liste = reloadFolder(d_->angefragterOrdner_);
  co_await liste;
  if (self && haeltClient(c) && fehler && !d_->errorMessage_) d_->setErrorMessage(fehler);
  co_return ergebnis;
}

QCoro::Task<> SessionModel::unshare(qint64 shareId) {
  QPointer<SessionModel> self(this);
  auto beenden = d_->perform([shareId](FfiClient& c) { c.unshare(shareId); });
  auto r = co_await beenden;
  if (!self || !r) co_return;
  auto laden = loadSharedByMe();
  co_await laden;
}

QCoro::Task<> SessionModel::revokeSession(qint64 tokenId) {
  QPointer<SessionModel> self(this);
  auto widerrufen = d_->perform([tokenId](FfiClient& c) { c.revokeToken(tokenId); });
  auto r = co_await widerrufen;
  if (!self || !r) co_return;
  auto laden = loadSessions();
  co_await laden;
}

QCoro::Task<> SessionModel::emptyTrash() {
  QPointer<SessionModel> self(this);
  auto leeren = d_->perform([](FfiClient& c) { c.emptyTrash(); });
  auto r = co_await leeren;
  if (!self || !r) co_return;
  auto laden = loadTrash();
  co_await laden;
  if (!self) co_return;
  auto quota = refreshQuota();
  co_await quota;
}

QCoro::Task<> SessionModel::restoreFromTrash(QString itemType, qint64 id) {
  QPointer<SessionModel> self(this);
  const auto c = d_->client_;
  auto zurueck = d_->performMit(c, [t = itemType.toStdString(), id](FfiClient& k) { k.restoreItem(t, id); });
  auto r = co_await zurueck;
  if (!self || !r || !haeltClient(c)) co_return;
  auto laden = loadTrash();
  co_await laden;
  if (!self || !haeltClient(c)) co_return;
  // The folder shown or being opened; a navigation in flight stays.
  auto liste = reloadFolder(d_->angefragterOrdner_);
  co_await liste;
}

QCoro::Task<std::vector<Folder>> SessionModel::subfolders(qint64 parentId) {
  auto abfrage = d_->performQuietly(
      [parentId](FfiClient& c) { return std::move(c.listFolder(parentId, kPickerSeite, 0, "name", "ASC").folders); });
  auto r = co_await abfrage;
  if (!r) co_return std::vector<Folder>{};
  co_return std::move(*r);
}

QCoro::Task<std::vector<varnelcore::Tag>> SessionModel::allTags() {
  auto abfrage = d_->performQuietly([](FfiClient& c) { return c.getTags(); });
  auto r = co_await abfrage;
  if (!r) co_return std::vector<varnelcore::Tag>{};
  co_return std::move(*r);
}

QCoro::Task<std::optional<Folder>> SessionModel::createFolder(QString name, qint64 parentId) {
  const QString getrimmt = trimme(name, Trimmen::mitZeilenumbruechen);
  if (varnelcore::ohneSichtbaresZeichen(getrimmt)) co_return std::nullopt;
  auto anlegen =
      d_->performQuietly([n = getrimmt.toStdString(), parentId](FfiClient& c) { return c.createFolder(n, parentId); });
  auto r = co_await anlegen;
  co_return r;
}

QCoro::Task<std::optional<QByteArray>> SessionModel::thumbnail(qint64 fileId) {
  auto abfrage = d_->withClient([fileId](FfiClient& c) {
    auto b = c.getThumbnail(fileId);
    return QByteArray(reinterpret_cast<const char*>(b.data.data()), static_cast<qsizetype>(b.data.size()));
  });
  auto r = co_await abfrage;
  co_return r;
}

}  // namespace vqkit
