#include "VarnelCore/varnel_quillbank_core/ws_listener.h"

#include <cstdio>

namespace varnelcore {
namespace {

using Converter = FfiConverterCallbackInterfaceWsListener;

// Reports a failure of a callback entry to the core: code 2 and the case name.
void reportFailure(FfiCallStatus* status, const char* text) {
  status->code = 2;
  status->error_buf = lowerText(text);
}

// The shared body of the four operation entries. The map's lock is not held
// while the listener runs. A listener that throws is not the core's
// business: the exception is stopped here and written to stderr.
template <class Deliver>
void deliver(std::uint64_t handle, FfiCallStatus* status, Deliver&& call) {
  std::shared_ptr<WsListener> listener;
  try {
    listener = Converter::lift(handle);
  } catch (const FfiInternalError& e) {
    reportFailure(status, e.caseName());
    return;
  }
  try {
    call(*listener);
  } catch (const FfiInternalError& e) {
    reportFailure(status, e.caseName());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VarnelCore: a WsListener threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "VarnelCore: a WsListener threw\n");
  }
}

void onConnected(std::uint64_t handle, std::uint8_t*, FfiCallStatus* status) {
  deliver(handle, status, [](WsListener& l) { l.onConnected(); });
}

void onDisconnected(std::uint64_t handle, std::uint8_t*, FfiCallStatus* status) {
  deliver(handle, status, [](WsListener& l) { l.onDisconnected(); });
}

// The argument buffer is the bindings' from the call on: it is released even
// when the handle is unknown.
void onChange(std::uint64_t handle, FfiBuffer change, std::uint8_t*, FfiCallStatus* status) {
  std::shared_ptr<WsListener> listener;
  try {
    listener = Converter::lift(handle);
  } catch (const FfiInternalError& e) {
    freeBuffer(change);
    reportFailure(status, e.caseName());
    return;
  }
  WsFileChange value;
  try {
    value = FfiConverter<WsFileChange>::lift(change);
  } catch (const FfiInternalError& e) {
    reportFailure(status, e.caseName());
    return;
  }
  deliver(handle, status, [&](WsListener& l) { l.onChange(value); });
}

void onError(std::uint64_t handle, FfiBuffer grund, std::uint8_t*, FfiCallStatus* status) {
  std::shared_ptr<WsListener> listener;
  try {
    listener = Converter::lift(handle);
  } catch (const FfiInternalError& e) {
    freeBuffer(grund);
    reportFailure(status, e.caseName());
    return;
  }
  std::string text;
  try {
    text = liftText(grund);
  } catch (const FfiInternalError& e) {
    reportFailure(status, e.caseName());
    return;
  }
  deliver(handle, status, [&](WsListener& l) { l.onError(text); });
}

void release(std::uint64_t handle) {
  std::shared_ptr<WsListener> listener;
  try {
    listener = Converter::handleMap().remove(handle);
  } catch (const FfiInternalError&) {
    std::printf("WsListener callback interface: no entry for handle %llu to free\n",
                static_cast<unsigned long long>(handle));
    std::fflush(stdout);
    return;
  }
  // The map's reference ends here, after the lock is released.
  listener.reset();
}

const FfiWsListenerVTable kTable{&onConnected, &onDisconnected, &onChange, &onError, &release};

}  // namespace

FfiHandleMap<WsListener>& FfiConverterCallbackInterfaceWsListener::handleMap() {
  // Never destroyed: the core's live thread may release a listener while the
  // process is already ending.
  static auto* map = new FfiHandleMap<WsListener>();
  return *map;
}

std::uint64_t FfiConverterCallbackInterfaceWsListener::lower(std::shared_ptr<WsListener> listener) {
  return handleMap().insert(std::move(listener));
}

std::shared_ptr<WsListener> FfiConverterCallbackInterfaceWsListener::lift(std::uint64_t handle) {
  return handleMap().get(handle);
}

std::shared_ptr<WsListener> FfiConverterCallbackInterfaceWsListener::read(FfiReader& reader) {
  return lift(reader.readInt64());
}

const FfiWsListenerVTable& wsListenerCallbackTable() { return kTable; }

}  // namespace varnelcore
