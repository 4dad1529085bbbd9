#include "platform/fusehost/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/fileprovider/with_number.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/names.h"

namespace fusehost {
namespace {

constexpr const char* kUnsentFolder = "Nicht gesendet";
constexpr const char* kNoteSuffix = ".pfad";

}  // namespace

Fill::~Fill() {
  ::close(fd);
  if (stream) content.releaseStream(stream);
}

std::filesystem::path Staging::newStagingFile() { return stagingDir / (fp::withNumber("s", ++stagingCounter)); }

int Staging::copyIn(const std::filesystem::path& from, std::filesystem::path& out) {
  out = newStagingFile();
  const int err = copyFile(from, out);
  if (err) removeStaging(out);
  return err;
}

// A staging copy with bytes the server has not got carries a note beside
// it that names its file, so that a start after a crash keeps the bytes
// under that name. Written before the handle's first change.
std::filesystem::path Staging::noteOf(const std::filesystem::path& staging) { return staging.string() + kNoteSuffix; }

void Staging::writeNote(const std::filesystem::path& staging, const std::string& path) {
  const int fd = ::open(noteOf(staging).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, path.data(), path.size());
  (void)written;
  ::close(fd);
}

void Staging::forgetUnsent(const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove(noteOf(staging), ec);
}

void Staging::removeStaging(const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove(staging, ec);
  forgetUnsent(staging);
}

// "Nicht gesendet/<path with ∕ for />", numbered when taken.
std::filesystem::path Staging::unsentTarget(const std::string& path) {
  const auto dir = cacheDirectory / kUnsentFolder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string name;
  for (char c : path) name += c == '/' ? std::string("\u2215") : std::string(1, c);
  name = entryName(name, "datei");
  auto target = dir / name;
  for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i) target = dir / (name + fp::withNumber(".", i));
  return target;
}

// Bytes the server did not take stay in the cache's "Nicht gesendet".
std::filesystem::path Staging::keepUnsent(const std::filesystem::path& staging, const std::string& path) {
  const auto target = unsentTarget(path);
  const bool kept = copyFile(staging, target) == 0;
  log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
  forgetUnsent(staging);
  return kept ? target : std::filesystem::path();
}

std::string Staging::sha256Of(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&in)) return {};
  return hash.result().toHex().toStdString();
}

// A file's version with a checksum reads "<hex>:<number>".
std::string Staging::sha256Of(const fp::Item& item) {
  const auto& v = item.itemVersion().contentVersion;
  const std::string text(v.begin(), v.end());
  const auto colon = text.find(':');
  if (colon != 64 || text.find_first_not_of("0123456789abcdefABCDEF") != colon) return {};
  std::string hex = text.substr(0, colon);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

bool Staging::dropUnsentIfOn(const std::filesystem::path& kept, const fp::Item& item) {
  if (kept.empty()) return false;
  const auto held = sha256Of(item);
  std::error_code ec;
  if (held.empty() || std::filesystem::file_size(kept, ec) != static_cast<std::uintmax_t>(item.documentSize().value_or(-1)) ||
      ec || sha256Of(kept) != held) {
    return false;
  }
  if (!std::filesystem::remove(kept, ec) || ec) return false;
  log("liegt mit denselben Bytes auf dem Server, nicht mehr in „Nicht gesendet“: " + kept.filename().string());
  return true;
}

void Staging::keepUnsentCopy(const std::filesystem::path& staging, const std::string& path) {
  const auto target = unsentTarget(path);
  std::error_code ec;
  std::filesystem::rename(staging, target, ec);
  const bool kept = !ec || copyFile(staging, target) == 0;
  log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
  if (kept) removeStaging(staging);
}

int Staging::cut(int fd, const std::shared_ptr<Fill>& fill, off_t size) {
  std::shared_ptr<ContentStream> unwanted;
  int err = 0;
  {
    std::unique_lock<std::mutex> fl;
    if (fill) {
      fl = std::unique_lock(fill->mutex);
      fill->limit = std::min<std::int64_t>(fill->limit, size);
      // Every old byte that stays is in: the fetch can end.
      if (fill->stream && fill->filled >= fill->limit) {
        unwanted.swap(fill->stream);
        fill->written.clear();
      }
    }
    if (::ftruncate(fd, size) != 0) err = errno;
  }
  if (unwanted) fill->content.releaseStream(unwanted);
  return err;
}

// Staging copies a host that ended without sending them left behind: the
// noted ones go to "Nicht gesendet" (at the start; at the end they stay
// for it), the rest (unchanged copies, temporaries) are dropped.
void Staging::rescueStaging(bool keepUnsentNow) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(stagingDir, ec)) {
    if (!entry.path().string().ends_with(kNoteSuffix)) files.push_back(entry.path());
  }
  for (const auto& file : files) {
    std::string path;
    if (std::ifstream note(noteOf(file)); note) std::getline(note, path);
    if (!path.empty() && !keepUnsentNow) continue;  // for the next start
    if (!path.empty()) {
      const auto target = unsentTarget(path);
      std::error_code moveErr;
      std::filesystem::rename(file, target, moveErr);
      if (moveErr && copyFile(file, target) != 0) {
        log("nicht gesendet, und nicht aufzubewahren: " + path);
        continue;  // left for the next start
      }
      log("beim letzten Ende nicht gesendet, aufbewahrt in " + target.string());
    }
    removeStaging(file);
  }
  // Notes without their copy.
  for (const auto& entry : std::filesystem::directory_iterator(stagingDir, ec)) {
    if (entry.path().string().ends_with(kNoteSuffix) &&
        !std::filesystem::exists(
            entry.path().string().substr(0, entry.path().string().size() - std::strlen(kNoteSuffix)), ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

namespace {

// A wait for old bytes that an interruption of its request ends.
struct FillWait {
  std::shared_ptr<ContentStream> stream;
  std::uint64_t waiter;
  std::function<void(int)> then;
};

void onFillInterrupt(fuse_req_t, void* data) {
  auto* wait = static_cast<FillWait*>(data);
  if (!wait->stream->withdraw(wait->waiter)) return;  // answered, or answered EINTR when added
  auto then = std::move(wait->then);
  delete wait;
  then(EINTR);
}

}  // namespace

void Staging::whenFilled(const std::shared_ptr<Fill>& fill, std::int64_t end, std::function<void(int)> then,
                         fuse_req_t interruptible) {
  std::shared_ptr<ContentStream> stream;
  if (fill) {
    std::lock_guard fl(fill->mutex);
    end = std::min(end, fill->limit);
    if (fill->stream && fill->filled < end) stream = fill->stream;
  }
  if (!stream) return then(0);
  // The answer may let go of the open that holds fill: not used after it.
  ContentFetch& content = fill->content;
  std::function<void(int, int)> copy = [fill, end, then](int err, int fd) {
    then(err ? err : fillFrom(*fill, fd, end));
  };
  if (auto fd = stream->readableNow(end)) return copy(0, *fd);
  const auto waiter = stream->reserve();
  if (interruptible) {
    auto* wait = new FillWait{stream, waiter, then};
    copy = [interruptible, wait, copy](int err, int fd) {
      fuse_req_interrupt_func(interruptible, nullptr, nullptr);
      delete wait;
      copy(err, fd);
    };
    fuse_req_interrupt_func(interruptible, &onFillInterrupt, wait);
  }
  stream->whenReadable(waiter, end, copy);
  content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void Staging::noteWritten(Fill& fill, std::int64_t start, std::int64_t end) {
  if (!fill.stream || start >= end) return;
  auto& w = fill.written;
  auto it = w.upper_bound(start);
  if (it != w.begin() && std::prev(it)->second >= start) {
    --it;
    start = it->first;
    end = std::max(end, it->second);
    it = w.erase(it);
  }
  while (it != w.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = w.erase(it);
  }
  w.emplace(start, end);
}

// Copies old bytes from fd (final below end) into the copy, a step at a
// time so that writes get in between, leaving out what writers wrote. Once
// all are in, the copy lets go of the fetch. 0 or errno.
int Staging::fillFrom(Fill& fill, int fd, std::int64_t end) {
  constexpr std::int64_t kStep = 1 << 20;
  std::vector<char> buf;
  std::shared_ptr<ContentStream> all;
  for (bool more = true; more;) {
    std::lock_guard fl(fill.mutex);
    if (!fill.stream) break;
    const std::int64_t from = fill.filled;
    const std::int64_t to = std::min({end, fill.limit, from + kStep});
    std::int64_t got = 0;
    while (from + got < to) {
      buf.resize(static_cast<std::size_t>(to - from));
      const ssize_t n = ::pread(fd, buf.data() + got, static_cast<std::size_t>(to - from - got), from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      got += n;
    }
    // The gaps between the writers' bytes in [from, from + got).
    const std::int64_t stop = from + got;
    std::int64_t at = from;
    auto it = fill.written.upper_bound(at);
    if (it != fill.written.begin() && std::prev(it)->second > at) at = std::prev(it)->second;
    while (at < stop) {
      const bool last = it == fill.written.end() || it->first >= stop;
      const std::int64_t gapEnd = last ? stop : it->first;
      for (std::int64_t put = at; put < gapEnd;) {
        const ssize_t n = ::pwrite(fill.fd, buf.data() + (put - from), static_cast<std::size_t>(gapEnd - put), put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno ? errno : EIO;
        put += n;
      }
      if (last) break;
      at = std::max(at, it->second);
      ++it;
    }
    fill.filled = stop;
    // Read short: the old content ends here.
    if (stop < to || stop >= fill.limit) {
      all.swap(fill.stream);
      fill.written.clear();
      more = false;
    } else {
      more = stop < std::min(end, fill.limit);
    }
  }
  if (all) fill.content.releaseStream(all);
  return 0;
}

}  // namespace fusehost
