#pragma once
// The foreign side's WsListener as seen from the core: the process-wide
// callback table, the proxy that calls it for one listener handle, and the
// event handler that turns live events into callbacks.

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/ws/ws.h"
#include "varnel_quillbank_core.h"

namespace vq::ffi {

// The registered table, or null before registration.
const FfiWsListenerVTable* listener_vtable();
void set_listener_vtable(const FfiWsListenerVTable* vtable);

// One foreign listener. Dropping the proxy calls the table's release entry
// with the handle, once. A callback whose status comes back other than
// success, or a callback due with no table registered, throws: on the live
// thread that ends the channel.
class ForeignWsListener {
 public:
  explicit ForeignWsListener(std::uint64_t handle) : handle_(handle) {}
  ForeignWsListener(const ForeignWsListener&) = delete;
  ForeignWsListener& operator=(const ForeignWsListener&) = delete;
  ~ForeignWsListener();

  std::uint64_t handle() const { return handle_; }

  void on_connected();
  void on_disconnected();
  void on_change(const vq::net::ws::WsFileChange& change);
  void on_error(const std::string& grund);

 private:
  std::uint64_t handle_;
};

// Hands one live event to the listener: Error becomes on_error followed by
// on_disconnected. Sets `ended` when the channel has ended for good (a final
// error, or a callback that failed); a failed callback is rethrown so the
// channel's thread stops.
void dispatch_live_event(ForeignWsListener& listener, const vq::net::ws::LiveEvent& event, std::atomic<bool>& ended);

}  // namespace vq::ffi
