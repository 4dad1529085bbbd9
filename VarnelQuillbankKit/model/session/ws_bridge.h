#pragma once
// The listener of the session's live channel. The core calls it on its
// live-channel thread and may drop it there, so it is no QObject: each
// callback only posts its action to the GUI thread and returns. There the
// action runs only while the session exists, still holds the client the
// channel belongs to, and the live run is unchanged (a stop or a new start
// makes every older callback harmless).

#include <QPointer>
#include <functional>
#include <memory>

#include "VarnelCore/varnel_quillbank_core/ws_listener.h"

namespace varnelcore {
class FfiClient;
}

namespace vqkit {

class SessionModel;

class WsBridge final : public varnelcore::WsListener, public std::enable_shared_from_this<WsBridge> {
 public:
  // Made on the GUI thread.
  WsBridge(SessionModel* session, std::weak_ptr<varnelcore::FfiClient> client, quint64 lauf);

  void onConnected() noexcept override;
  void onDisconnected() noexcept override;
  void onChange(const varnelcore::WsFileChange& change) noexcept override;
  void onError(const std::string& grund) noexcept override;

  // Runs the action on the GUI thread if the run is still current.
  void aufSession(std::function<void(SessionModel&)> aktion) noexcept;

  quint64 lauf() const noexcept { return lauf_; }

 private:
  QPointer<SessionModel> session_;  // read on the GUI thread only
  std::weak_ptr<varnelcore::FfiClient> client_;
  const quint64 lauf_;
};

}  // namespace vqkit
