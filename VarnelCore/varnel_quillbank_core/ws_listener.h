#pragma once
// Live events from the core. A listener crosses to the core as a 64-bit
// handle of the process-wide listener map; the core calls back through one
// static table, whose entries look the handle up and call the listener on
// the core's live-channel thread. Listeners move to their own thread
// themselves.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace varnelcore {

class WsListener {
 public:
  virtual ~WsListener() = default;
  virtual void onConnected() = 0;
  virtual void onDisconnected() = 0;
  virtual void onChange(const WsFileChange& change) = 0;
  // The live channel failed for good; grund is the core's reason.
  virtual void onError(const std::string& grund) = 0;
};

// Handles for objects handed to the core: given out from 1 upwards, never
// reused; the map holds a strong reference until the handle is removed.
template <class T>
class FfiHandleMap {
 public:
  std::uint64_t insert(std::shared_ptr<T> object) {
    std::lock_guard lock(lock_);
    const std::uint64_t handle = currentHandle_++;
    map_.emplace(handle, std::move(object));
    return handle;
  }
  // A new reference to the object; unexpectedStaleHandle when absent.
  std::shared_ptr<T> get(std::uint64_t handle) const {
    std::lock_guard lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw FfiInternalError(FfiInternalError::Case::unexpectedStaleHandle);
    return it->second;
  }
  std::shared_ptr<T> remove(std::uint64_t handle) {
    std::lock_guard lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw FfiInternalError(FfiInternalError::Case::unexpectedStaleHandle);
    auto object = std::move(it->second);
    map_.erase(it);
    return object;
  }
  std::size_t size() const {
    std::lock_guard lock(lock_);
    return map_.size();
  }

 private:
  mutable std::mutex lock_;
  std::map<std::uint64_t, std::shared_ptr<T>> map_;
  std::uint64_t currentHandle_ = 1;
};

struct FfiConverterCallbackInterfaceWsListener {
  // The process-wide listener map.
  static FfiHandleMap<WsListener>& handleMap();
  // Enters the listener into the map (a new entry on every call).
  static std::uint64_t lower(std::shared_ptr<WsListener> listener);
  static std::shared_ptr<WsListener> lift(std::uint64_t handle);
  static std::shared_ptr<WsListener> read(FfiReader& reader);
};

// The static table the core calls; registered by the one-time check.
const FfiWsListenerVTable& wsListenerCallbackTable();

}  // namespace varnelcore
