#pragma once
// The session's inside: only the session's own files and its tests include
// this header, never a view. It holds the bodies of the runners (one core
// call as one job on the pool) and SessionIntern, through which a test puts
// a session into a state it needs (a fake client, a field, a stored
// setting) and calls an internal step directly.

#include <utility>

#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::perform(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::beschaeftigt);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::performQuietly(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::leise);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::withClient(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::still);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::performMit(std::shared_ptr<varnelcore::FfiClient> c,
                                                                         Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::beschaeftigt, std::move(c));
}

template <class W, class Fn>
QCoro::Task<std::optional<W>> SessionModel::laufe(Fn fn, Laufart art, std::shared_ptr<varnelcore::FfiClient> fest,
                                                  std::function<bool()> gilt) {
  auto c = fest ? std::move(fest) : client_;  // read once, here on the GUI thread
  if (!haeltClient(c)) co_return std::nullopt;
  if (art == Laufart::beschaeftigt) {
    setIsBusy(true);
    fehlerZuruecksetzen();
  }
  QPointer<SessionModel> self(this);
  auto job = imPool(pool_, Vorrang::normal, [c, fn = std::move(fn)]() mutable -> W {
    if constexpr (std::is_void_v<AufrufWert<Fn>>) {
      fn(*c);
      return W{};
    } else {
      return W(fn(*c));
    }
  });
  auto r = co_await job;
  if (!self) co_return std::nullopt;
  std::optional<W> wert;
  // The one identity rule of every run: what comes back for a client the
  // session no longer holds (signed out, or another account signed in) is
  // neither published nor reported; an Unauthorized of the old token must
  // not end the new sign-in.
  if (haeltClient(c) && (!gilt || gilt())) {
    if (r.ok()) {
      wert.emplace(std::move(r.wert()));
    } else if (art != Laufart::still) {
      reportError(r.fehler());
    }
  }
  if (art == Laufart::beschaeftigt) setIsBusy(false);
  co_return wert;
}


// The session's setters, runners and internal steps for a test:
//   intern(s).setClient(fake);  auto r = fertig(intern(s).perform(fn));
class SessionIntern {
 public:
  explicit SessionIntern(SessionModel& s) : s_(s) {}

#define VQ_INTERN(name)                                \
  template <class... A>                                \
  decltype(auto) name(A&&... a) {                      \
    return s_.name(std::forward<A>(a)...);             \
  }
  VQ_INTERN(setBaseURL)
  VQ_INTERN(setIsLoggedIn)
  VQ_INTERN(setSitzungBestaetigt)
  VQ_INTERN(setProbeLaeuft)
  VQ_INTERN(setProbeNachholen)
  VQ_INTERN(setIsBusy)
  VQ_INTERN(setIsLive)
  VQ_INTERN(setLiveAngeboten)
  VQ_INTERN(setLiveLauf)
  VQ_INTERN(setErrorMessage)
  VQ_INTERN(setLetzterFehler)
  VQ_INTERN(setHinweis)
  VQ_INTERN(setLiveFehler)
  VQ_INTERN(setStand)
  VQ_INTERN(setServerInfo)
  VQ_INTERN(setFolders)
  VQ_INTERN(setFiles)
  VQ_INTERN(setBreadcrumb)
  VQ_INTERN(setCurrentFolderId)
  VQ_INTERN(setOrdnerGekuerzt)
  VQ_INTERN(setCapabilities)
  VQ_INTERN(setFavorites)
  VQ_INTERN(setRecent)
  VQ_INTERN(setSearchResults)
  VQ_INTERN(setSearchTotal)
  VQ_INTERN(setSearchQuery)
  VQ_INTERN(setSessions)
  VQ_INTERN(setShared)
  VQ_INTERN(setSharedByMe)
  VQ_INTERN(setQuota)
  VQ_INTERN(setIch)
  VQ_INTERN(setTrashFiles)
  VQ_INTERN(setTrashFolders)
  VQ_INTERN(setClient)
  VQ_INTERN(setWsBridge)
  VQ_INTERN(setFreigabe)
  VQ_INTERN(setFreigabeAbgelaufen)
  VQ_INTERN(setFreigabeBestaetigt)
  VQ_INTERN(setHandyMoeglich)
  VQ_INTERN(setCodeFeld)
  VQ_INTERN(setAnmeldeVersuch)
  VQ_INTERN(setZugang)
  VQ_INTERN(setFreigabeTask)
  VQ_INTERN(setLadeLauf)
  VQ_INTERN(setSortierung)
  VQ_INTERN(setSortAufsteigend)
  VQ_INTERN(reportError)
  VQ_INTERN(completeLogin)
  VQ_INTERN(startLive)
  VQ_INTERN(stopLive)
  VQ_INTERN(handleLiveChange)
  VQ_INTERN(readLiveMark)
  VQ_INTERN(saveLiveMark)
  VQ_INTERN(liveGestartetFuer)
  VQ_INTERN(schreibeEinstellung)
  VQ_INTERN(leseEinstellung)
  VQ_INTERN(pool)
  VQ_INTERN(schluesselbund)
  VQ_INTERN(einstellungen)
  VQ_INTERN(endProbe)
  VQ_INTERN(handleLoginError)
  VQ_INTERN(startApprovalPolling)
  VQ_INTERN(refreshToken)
  VQ_INTERN(reportBatchFailures)
  VQ_INTERN(reportUploadResult)
#undef VQ_INTERN

  template <class T = Abgeleitet, class Fn>
  auto perform(Fn fn) {
    return s_.perform<T>(std::move(fn));
  }
  template <class T = Abgeleitet, class Fn>
  auto performQuietly(Fn fn) {
    return s_.performQuietly<T>(std::move(fn));
  }
  template <class T = Abgeleitet, class Fn>
  auto withClient(Fn fn) {
    return s_.withClient<T>(std::move(fn));
  }

 private:
  SessionModel& s_;
};

inline SessionIntern intern(SessionModel& s) { return SessionIntern(s); }

}  // namespace vqkit
