// Shared by the app benchmarks: a home of their own, so settings, caches and
// the keyring of the user stay untouched, and the bare core's listing of a
// folder (every page, as the session fetches it) as their reference.
#pragma once

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"

namespace vq::bench {

inline void isolate_home(const QTemporaryDir& home) {
  const QByteArray path = home.path().toUtf8();
  qputenv("HOME", path);
  qputenv("XDG_CONFIG_HOME", path + "/config");
  qputenv("XDG_CACHE_HOME", path + "/cache");
  qputenv("VQ_APP_GROUP_DIR", path + "/group");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
}

// Milliseconds for listing folder_id page by page (500 a page); fails when
// fewer than min_files files came back.
inline double bare_listing_ms(const std::string& base, const std::string& token, std::int64_t folder_id,
                              std::size_t min_files) {
  varnelcore::FfiClient client(base);
  client.setToken(token);
  QElapsedTimer t;
  t.start();
  std::size_t folders = 0, files = 0;
  for (std::int64_t offset = 0;; offset += 500) {
    auto page = client.listFolder(folder_id, 500, offset, "name", "ASC");
    folders += page.folders.size();
    files += page.files.size();
    if (page.files.empty() && page.folders.empty()) break;
    if (static_cast<std::int64_t>(files) < offset + 500 && static_cast<std::int64_t>(folders) < offset + 500) break;
  }
  if (files < min_files) throw std::runtime_error("bare listing incomplete");
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace vq::bench
