/*
 * Carries out the user's actions on files and folders and holds the resulting requests, such as a
 * preview, a share or a rename, announcing them by signals. A download is entered in laufend_ and
 * aufgaben_ under its file id before the coroutine laden starts; laden removes both entries at the
 * end and hands the local copy to a callback, which sets the matching request. Cancelling only
 * sets a flag shared with the download, so the entries stay until laden has finished. The other
 * actions run as coroutines on the session and do nothing without one.
 */
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/model/detail/sperre_umschalten.h"
#include "VarnelQuillbankKit/model/basis/starte.h"
#include "platform/teilen/zwischenablage.h"

namespace vqkit {

using varnelcore::FfiError;
using varnelcore::FileItem;

DateiHandlungen::DateiHandlungen(QObject* eltern) : QObject(eltern) {}

DateiHandlungen::~DateiHandlungen() {
  // Running downloads end at their next block; their tasks find us gone.
  for (const auto& a : std::as_const(aufgaben_)) a->store(true);
}

// No value means that no transfer is running for this file, which differs from 0, the share of one
// just begun.
std::optional<double> DateiHandlungen::anteil(qint64 fileId) const {
  const auto it = laufend_.constFind(fileId);
  if (it == laufend_.constEnd()) return std::nullopt;
  return it->anteil;
}

void DateiHandlungen::setzeAnteil(qint64 fileId, double anteil) {
  auto it = laufend_.find(fileId);
  // Progress that arrives after the transfer's end finds no entry and is dropped, so it cannot
  // bring the transfer back.
  if (it == laufend_.end() || it->anteil == anteil) return;
  it->anteil = anteil;
  emit anteilGeaendert(fileId);
  emit laufendGeaendert(fileId);
}

// The return in here leaves the setter that uses the macro, so code placed after it would be
// skipped whenever the value is unchanged.
#define VQ_SETZE_GLEICH(feld, wert, signal) \
  if (feld == wert) return;                 \
  feld = std::move(wert);                   \
  emit signal();

// Unlike the request setters below, these stay silent on an equal value: a second preview of the
// same file is announced only if vorschau_ was cleared or changed in between.
void DateiHandlungen::setVorschau(std::optional<QUrl> v) { VQ_SETZE_GLEICH(vorschau_, v, vorschauChanged) }
void DateiHandlungen::setAblegen(std::optional<QUrl> v) { VQ_SETZE_GLEICH(ablegen_, v, ablegenChanged) }
void DateiHandlungen::setNeuerName(QString v) { VQ_SETZE_GLEICH(neuerName_, v, neuerNameChanged) }
void DateiHandlungen::setZuletzt(std::optional<qint64> v) { VQ_SETZE_GLEICH(zuletzt_, v, zuletztChanged) }
#undef VQ_SETZE_GLEICH

// Requests signal on every assignment: the same target asked again opens again.
void DateiHandlungen::setInfo(std::optional<Infoziel> v) {
  info_ = std::move(v);
  emit infoChanged();
}
void DateiHandlungen::setTeilen(std::optional<TeilenZiel> v) {
  teilen_ = std::move(v);
  emit teilenChanged();
}
void DateiHandlungen::setUmbenennen(std::optional<Umbenennen> v) {
  umbenennen_ = std::move(v);
  emit umbenennenChanged();
}
void DateiHandlungen::setZielwahl(std::optional<Zielwahl> v) {
  zielwahl_ = std::move(v);
  emit zielwahlChanged();
}

void DateiHandlungen::oeffnen(const FileItem& datei, Fertig dann) {
  herunterladen(datei, Ladezweck::oeffnen, std::move(dann));
}
// Ends with the local copy's URL in ablegen_; this step does not write to the place the user
// chooses.
void DateiHandlungen::sichern(const FileItem& datei) { herunterladen(datei, Ladezweck::sichern, ablegenZeigen()); }
void DateiHandlungen::kopieSenden(const FileItem& datei) { herunterladen(datei, Ladezweck::senden, teilenZeigen()); }

void DateiHandlungen::herunterladen(const FileItem& datei, Ladezweck zweck, Fertig dann) {
  // One transfer per file id: a second request is dropped together with its callback. Opening a
  // file while it is being fetched for sharing therefore leads to the share request only.
  if (laufend_.contains(datei.id)) return;
  laufend_.insert(datei.id, Uebertragung{datei.id, QString::fromStdString(datei.name), 0});
  emit laufendGeaendert(datei.id);
  setZuletzt(datei.id);
  // Shared by aufgaben_ and the coroutine, so the flag outlives this object for as long as the
  // download still reads it.
  auto abbruch = std::make_shared<std::atomic<bool>>(false);
  aufgaben_.insert(datei.id, abbruch);
  // The entries are already made, so a listener finds the transfer running. The signal must come
  // before the next statement, which moves dann away.
  emit oeffnenAngefragt(datei, dann);
  starte(&DateiHandlungen::laden, this, datei, zweck, std::move(dann), std::move(abbruch));
}

void DateiHandlungen::abbrechen(qint64 fileId) {
  // An unknown or finished id yields a null pointer, and the call does nothing.
  if (auto a = aufgaben_.value(fileId)) a->store(true);
}

namespace {
// The download through the session: the local copy, or nothing.
struct Geladen {
  std::optional<QString> datei;
  bool fehlgeschlagen = false;  // the download itself reported a failure
};

// A template so that the test for DownloadErgebnis depends on S: a session type without downloads
// then compiles to the empty answer, where a plain function would fail to compile.
template <class S>
QCoro::Task<Geladen> ueberSession(QPointer<S> s, FileItem datei, std::function<void(double)> fortschritt,
                                  std::shared_ptr<std::atomic<bool>> abbruch) {
  if constexpr (requires { typename S::DownloadErgebnis; }) {
    if (!s) co_return Geladen{};
    auto laden = s->download(std::move(datei), std::move(fortschritt), std::move(abbruch));
    auto r = co_await laden;
    Geladen g;
    // Both conditions are needed: a finished download without a URL gives neither a file nor a
    // failure, and so no message either.
    if (r.ausgang == S::DownloadAusgang::fertig && r.url) g.datei = r.url->toLocalFile();
    g.fehlgeschlagen = r.ausgang == S::DownloadAusgang::fehlgeschlagen;
    co_return g;
  } else {
    (void)s, (void)datei, (void)fortschritt, (void)abbruch;
    co_return Geladen{};
  }
}
}  // namespace

QCoro::Task<> DateiHandlungen::laden(FileItem datei, Ladezweck zweck, Fertig dann,
                                     std::shared_ptr<std::atomic<bool>> abbruch) {
  // This object may be destroyed during a wait, so what is needed afterwards lives in locals and
  // parameters, and members are touched only after self has been tested.
  QPointer<DateiHandlungen> self(this);
  QPointer<SessionModel> s = session_;
  const qint64 id = datei.id;
  const QString name = QString::fromStdString(datei.name);
  auto fortschritt = [self, id](double a) {
    if (self) self->setzeAnteil(id, a);
  };
  if (!s || !s->client()) {
    // Never ends inside oeffnen itself: callers see the transfer first.
    auto runde = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await runde;
  }
  auto ladung = ueberSession<SessionModel>(s, datei, fortschritt, abbruch);
  const Geladen g = co_await ladung;
  if (!self) co_return;
  // Read once the download has ended: a cancel that arrives after the last block still keeps the
  // callback from running.
  const bool abgebrochen = abbruch->load();
  // Only an error this download reported becomes the sentence about the file.
  if (!g.datei && !abgebrochen && g.fehlgeschlagen && s && s->errorMessage())
    s->showError(ladeFehlertext(zweck, name, s->baseURL(), s->letzterFehler(), *s->errorMessage()));
  // Both entries go before the callback runs, so that the callback may start a new transfer of the
  // same file; herunterladen would drop it while the id is still listed.
  laufend_.remove(id);
  aufgaben_.remove(id);
  emit laufendGeaendert(id);
  // The mark passes to some transfer still running. With 4 and 9 running and 9 the latest, the end
  // of 9 moves it to 4, while the end of 4 leaves it at 9; after the last one it is empty.
  if (zuletzt_ == id) setZuletzt(laufend_.isEmpty() ? std::nullopt : std::optional<qint64>(laufend_.constBegin().key()));
  if (g.datei && !abgebrochen && dann) dann(*g.datei);
}

DateiHandlungen::Fertig DateiHandlungen::vorschauZeigen() {
  // The callback is stored and handed out through a signal, so it can outlive this object and does
  // nothing once that is gone.
  return [self = QPointer<DateiHandlungen>(this)](const QString& datei) {
    if (self) self->setVorschau(QUrl::fromLocalFile(datei));
  };
}

DateiHandlungen::Fertig DateiHandlungen::ablegenZeigen() {
  return [self = QPointer<DateiHandlungen>(this)](const QString& datei) {
    if (self) self->setAblegen(QUrl::fromLocalFile(datei));
  };
}

DateiHandlungen::Fertig DateiHandlungen::teilenZeigen() {
  return [self = QPointer<DateiHandlungen>(this)](const QString& datei) {
    if (self) self->setTeilen(TeilenZiel{QUrl::fromLocalFile(datei)});
  };
}

void DateiHandlungen::kopieren(std::vector<SessionModel::Auswahl> auswahl, qint64 ziel) {
  if (!session_) return;
  // The lambda takes everything as parameters, because these are kept in the coroutine's frame,
  // while captures would belong to the lambda object and could be gone after the wait.
  starte([](QPointer<SessionModel> s, std::vector<SessionModel::Auswahl> a, qint64 z) -> QCoro::Task<> {
    auto t = s->copyItems(std::move(a), z);
    co_await t;
  }, session_, std::move(auswahl), ziel);
}

void DateiHandlungen::neuerOrdnerMit(std::vector<SessionModel::Auswahl> auswahl, qint64 eltern) {
  if (!session_) return;
  starte([](QPointer<DateiHandlungen> self, QPointer<SessionModel> s, std::vector<SessionModel::Auswahl> a,
     qint64 e) -> QCoro::Task<> {
    auto t = s->newFolderWithItems(std::move(a), e);
    auto ordner = co_await t;
    // No folder came back, so there is nothing to rename.
    if (!self || !ordner) co_return;
    const QString name = QString::fromStdString(ordner->name);
    // The name is set before the rename request, so whoever answers umbenennenChanged already
    // finds the text to edit.
    self->setNeuerName(name);
    self->setUmbenennen(Umbenennen{QStringLiteral("folder"), ordner->id, name});
  }, this, session_, std::move(auswahl), eltern);
}

void DateiHandlungen::favoritUmschalten(QString art, qint64 id) {
  if (!session_) return;
  starte([](QPointer<SessionModel> s, QString art, qint64 id) -> QCoro::Task<> {
    auto t = s->toggleFavorite(std::move(art), id);
    co_await t;
  }, session_, std::move(art), id);
}

void DateiHandlungen::inPapierkorb(std::vector<SessionModel::Auswahl> auswahl, std::optional<QString> name) {
  if (!session_) return;
  starte([s = session_, auswahl = std::move(auswahl), name = std::move(name)] { return s->moveToTrash(auswahl, name); });
}

void DateiHandlungen::linkKopieren(const std::optional<FileItem>& datei, const std::optional<varnelcore::Folder>& ordner) {
  if (!session_ || !session_->client() || (!datei && !ordner)) return;
  // Kept for the whole task, both to build the detail model and to recognise the connection after
  // the wait.
  auto c = session_->client();
  // If both a file and a folder are given, the file wins, here as well as in the fallback to the
  // sharing page.
  auto modell = datei ? DetailModel::fuerDatei(*datei, c) : DetailModel::fuerOrdner(*ordner, c);
  starte([](QPointer<DateiHandlungen> self, QPointer<SessionModel> s, std::shared_ptr<DetailModel> m,
     std::shared_ptr<varnelcore::FfiClient> c, std::optional<FileItem> datei,
     std::optional<varnelcore::Folder> ordner) -> QCoro::Task<> {
    auto laden = m->loadSharesAndLinks();
    co_await laden;
    // If the session has meanwhile changed its client, the links belong to a connection it no
    // longer uses, and neither the clipboard nor the info request is touched.
    if (!self || !s || !s->haeltClient(c)) co_return;
    // Only an existing link is copied, none is created; an empty list leads to the sharing page as
    // well.
    if (const auto link = ersterGueltigerLink(m->links().werte())) {
      vq::teilen::textKopieren(QString::fromStdString(link->url));
      s->showNotice(Hinweis(QStringLiteral("Link kopiert.")));
      co_return;
    }
    // No usable link: the sharing page is where one is made.
    if (datei)
      self->setInfo(Infoziel::datei(*datei, Unterseite::teilen));
    else
      self->setInfo(Infoziel::ordner(*ordner, Unterseite::teilen));
  }, this, session_, std::move(modell), c, datei, datei ? std::nullopt : ordner);
}

void DateiHandlungen::sperrenUmschalten(const FileItem& datei) {
  if (!session_ || !session_->client()) return;
  // The lock state passed along is the one recorded in datei at the time of the call; it is not
  // fetched anew here.
  starte(sperreUmschalten, session_, DetailModel::fuerDatei(datei, session_->client()), datei.is_locked);
}

}  // namespace vqkit
