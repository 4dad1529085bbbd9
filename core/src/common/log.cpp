#include "common/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vq::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;  // replaced whole, never changed in place
std::atomic<bool> g_enabled{false};

}  // namespace

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_mutex);
  g_sink = std::move(next);
  g_enabled.store(g_sink != nullptr, std::memory_order_release);
}

bool enabled() { return g_enabled.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message) noexcept {
  if (!enabled()) return;
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, target, message);
  } catch (...) {
    // A failing sink must not take the caller down.
  }
}

}  // namespace vq::log
