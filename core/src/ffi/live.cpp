/*
 * Delivers live events to the foreign listener through one process-wide table of function
 * pointers. dispatch_live_event picks the callback, the listener method calls it with the handle
 * and a new status, and a failed status becomes an exception that travels back through the
 * dispatcher. The table must be registered before the first event arrives.
 */
#include "ffi/live.h"

#include <stdexcept>
#include <string>

#include "common/log.h"
#include "ffi/buffers.h"
#include "varnel_quillbank_core/codec_records.h"

namespace vq::ffi {

namespace {

// Not owned. The release store and acquire loads ensure that a thread which sees the pointer also
// sees the entries written before registration.
std::atomic<const FfiWsListenerVTable*> g_vtable{nullptr};

constexpr std::string_view kLogTarget = "varnel_quillbank_core::ffi";

// Checks the table at every callback. The release entry is not required here, because the
// destructor copes with its absence.
const FfiWsListenerVTable& table() {
  const auto* t = g_vtable.load(std::memory_order_acquire);
  if (!t) throw std::runtime_error("the foreign WsListener callback table is not set");
  if (!t->on_connected || !t->on_disconnected || !t->on_change || !t->on_error)
    throw std::runtime_error("the foreign WsListener callback table has an empty entry");
  return *t;
}

// A status other than success is a fault of the foreign side.
void check(FfiCallStatus& status, const char* method) {
  if (status.code == FFI_CALL_SUCCESS) return;
  std::string message;
  if (status.code == FFI_CALL_ERROR) {
    message = std::string("WsListener.") + method + " returned an error, which it cannot have";
  } else {
    std::string text;
    if (buffer_is_valid(status.error_buf) && status.error_buf.len)
      text.assign(reinterpret_cast<const char*>(status.error_buf.data), status.error_buf.len);
    message = std::string("WsListener.") + method + " failed: " + text;
  }
  // Released only after its text has been copied into the message, and before the throw, which
  // would otherwise skip it. This covers both failure codes.
  if (buffer_is_valid(status.error_buf)) release_buffer(status.error_buf);
  throw std::runtime_error(message);
}

FfiCallStatus fresh_status() { return FfiCallStatus{0, FfiBuffer{0, 0, nullptr}}; }

}  // namespace

const FfiWsListenerVTable* listener_vtable() { return g_vtable.load(std::memory_order_acquire); }
void set_listener_vtable(const FfiWsListenerVTable* vtable) { g_vtable.store(vtable, std::memory_order_release); }

ForeignWsListener::~ForeignWsListener() {
  // Loads the pointer directly, since table() throws and an exception leaving a destructor would
  // end the process. The catch below swallows failures of the logging for the same reason.
  const auto* t = g_vtable.load(std::memory_order_acquire);
  if (t && t->release) {
    t->release(handle_);
  } else {
    try {
      vq::log::write(vq::log::Level::Error, kLogTarget,
                     "cannot release WsListener " + std::to_string(handle_) + ": no callback table");
    } catch (...) {
    }
  }
}

void ForeignWsListener::on_connected() {
  const auto& t = table();
  auto status = fresh_status();
  std::uint8_t ret = 0;
  t.on_connected(handle_, &ret, &status);
  check(status, "on_connected");
}

void ForeignWsListener::on_disconnected() {
  const auto& t = table();
  auto status = fresh_status();
  std::uint8_t ret = 0;
  t.on_disconnected(handle_, &ret, &status);
  check(status, "on_disconnected");
}

void ForeignWsListener::on_change(const vq::net::ws::WsFileChange& change) {
  const auto& t = table();
  auto status = fresh_status();
  std::uint8_t ret = 0;
  // The buffer is built after table() has succeeded, so a missing table leaves no buffer behind.
  // It is not released on this side after the call.
  t.on_change(handle_, buffer_from_writer(codec::encode(change)), &ret, &status);
  check(status, "on_change");
}

void ForeignWsListener::on_error(const std::string& grund) {
  const auto& t = table();
  auto status = fresh_status();
  std::uint8_t ret = 0;
  t.on_error(handle_, buffer_from_text(grund), &ret, &status);
  check(status, "on_error");
}

void dispatch_live_event(ForeignWsListener& listener, const vq::net::ws::LiveEvent& event, std::atomic<bool>& ended) {
  using Kind = vq::net::ws::LiveEvent::Kind;
  try {
    switch (event.kind) {
      case Kind::Connected: listener.on_connected(); break;
      case Kind::Disconnected: listener.on_disconnected(); break;
      case Kind::Change: listener.on_change(event.change); break;
      case Kind::Error:
        // Set before the callbacks, so the channel already counts as ended while the listener
        // handles the error. If on_error throws, on_disconnected is not called.
        ended.store(true);
        listener.on_error(event.error);
        listener.on_disconnected();
        break;
    }
  } catch (...) {
    // A failed callback ends the channel whatever the event was, even a plain Change.
    ended.store(true);
    throw;
  }
}

}  // namespace vq::ffi
