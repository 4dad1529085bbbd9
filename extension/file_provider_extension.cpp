#include "extension/file_provider_extension.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

#include "extension/file_provider_enumerator.h"
#include "VarnelCore/lokaler_name.h"
#include "extension/file_provider_error.h"
#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/tasks.h"

namespace vqext {
namespace {

constexpr auto kTemporaryFileAge = std::chrono::hours(1);

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Writes all of the bytes; throws std::system_error.
// The end of a fetched content that readers get only after the check.
constexpr std::int64_t kHeldBack = 1 << 20;

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwErrno("write " + path);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

FileProviderExtension::FileProviderExtension(fp::Domain domain)
    : FileProviderExtension(domain, makeSession(domain)) {}

FileProviderExtension::FileProviderExtension(fp::Domain domain, std::shared_ptr<const FileProviderSession> session)
    : domain_(std::move(domain)), session_(std::move(session)) {
  cleanUpTemporaryFiles();
}

void FileProviderExtension::invalidate() { cleanUpTemporaryFiles(); }

std::filesystem::path FileProviderExtension::temporaryFolder() const {
  return fp::temporaryDirectory() / ("VarnelQuillbank-" + domain_.identifier);
}

void FileProviderExtension::cleanUpTemporaryFiles() const {
  std::filesystem::path folder;
  try {
    folder = temporaryFolder();
  } catch (const std::system_error&) {
    return;
  }
  const auto cutoff = std::filesystem::file_time_type::clock::now() - kTemporaryFileAge;
  fp::utilityQueue().run([folder, cutoff] { removeOldTemporaryFiles(folder, cutoff); });
}

void removeOldTemporaryFiles(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    if (!name.empty() && name.front() == '.') continue;
    std::error_code timeErr;
    const auto time = std::filesystem::last_write_time(entry.path(), timeErr);
    if (timeErr || time < cutoff) {
      std::error_code removeErr;
      std::filesystem::remove_all(entry.path(), removeErr);
    }
  }
}

std::string safeFileName(const std::string& serverName, std::int64_t id) {
  return varnelcore::lokalerName(serverName, id);
}

fp::ProgressPtr FileProviderExtension::item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) {
  auto progress = fp::Progress::make(1);
  if (identifier == fp::ItemIdentifier::rootContainer()) {
    completion(std::make_shared<FileProviderItem>(FileProviderItem::Root{}), std::nullopt);
    progress->setCompletedUnitCount(1);
    return progress;
  }
  const auto ref = parseItemIdentifier(identifier);
  if (!ref) {
    completion(nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    return progress;
  }
  fp::tasks().run([session = session_, ref = *ref, progress, completion = std::move(completion)] {
    varnelcore::ItemInfoResponse info;
    try {
      info = session->call([&](auto& c) { return c.getItemInfo(ref.kind, ref.id); });
    } catch (...) {
      completion(nullptr, currentFileProviderError());
      return;
    }
    if (info.file) completion(std::make_shared<FileProviderItem>(std::move(*info.file)), std::nullopt);
    else if (info.folder) completion(std::make_shared<FileProviderItem>(std::move(*info.folder)), std::nullopt);
    else completion(nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    progress->setCompletedUnitCount(1);
  });
  return progress;
}

std::unique_ptr<fp::Enumerator> FileProviderExtension::enumerator(const fp::ItemIdentifier& container) {
  return std::make_unique<FileProviderEnumerator>(container, session_);
}

fp::ProgressPtr FileProviderExtension::fetchContents(const fp::ItemIdentifier& identifier,
                                                     std::optional<fp::ItemVersion> requestedVersion,
                                                     fp::FetchCompletion completion) {
  return fetchContents(identifier, std::move(requestedVersion), {}, std::move(completion));
}

fp::ProgressPtr FileProviderExtension::fetchContents(const fp::ItemIdentifier& identifier,
                                                     std::optional<fp::ItemVersion> requestedVersion,
                                                     fp::FetchPartial partial, fp::FetchCompletion completion) {
  auto progress = fp::Progress::make(100);
  const auto ref = parseItemIdentifier(identifier);
  if (!ref || ref->kind != "file") {
    completion(std::nullopt, nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    return progress;
  }
  std::filesystem::path folder;
  try {
    folder = temporaryFolder();
  } catch (...) {
    completion(std::nullopt, nullptr, currentFileProviderError());
    return progress;
  }
  fp::tasks().run([session = session_, folder, ref = *ref, requestedVersion = std::move(requestedVersion), progress,
                   partial = std::move(partial), completion = std::move(completion)] {
    downloadInRanges(*session, folder, ref, requestedVersion, progress, completion, partial);
  });
  return progress;
}

void downloadInRanges(const FileProviderSession& session, const std::filesystem::path& domainFolder,
                      const ServerReference& ref, const std::optional<fp::ItemVersion>& requested,
                      const fp::ProgressPtr& progress, const fp::FetchCompletion& completion,
                      const fp::FetchPartial& partial) {
  FileItem file;
  try {
    auto info = session.call([&](auto& c) { return c.getItemInfo("file", ref.id); });
    if (!info.file) {
      completion(std::nullopt, nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
      return;
    }
    file = std::move(*info.file);
  } catch (...) {
    completion(std::nullopt, nullptr, currentFileProviderError());
    return;
  }
  const fp::Bytes contentVersion = fileContentVersion(file);
  if (requested && requested->contentVersion != contentVersion) {
    completion(std::nullopt, nullptr, fp::Error::fileProvider(fp::ErrorCode::versionNoLongerAvailable));
    return;
  }

  // One file per fetch (<item>/<unique>/<name>), so overlapping fetches of
  // one item never write into each other's file.
  std::filesystem::path path;
  int fd = -1;
  try {
    const auto itemFolder = domainFolder / fileIdentifier(ref.id).rawValue();
    fp::paths::ensurePrivateDirectory(domainFolder);
    std::filesystem::create_directories(itemFolder);
    std::string pattern = (itemFolder / "XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throwErrno("mkdtemp " + pattern);
    path = std::filesystem::path(pattern) / safeFileName(file.name, file.id);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throwErrno("open " + path.string());
  } catch (...) {
    completion(std::nullopt, nullptr, currentFileProviderError());
    return;
  }
  const auto failAndRemove = [&](fp::Error error) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
    completion(std::nullopt, nullptr, std::move(error));
  };

  const std::int64_t total = std::max<std::int64_t>(file.size, 0);
  progress->setTotalUnitCount(total < 2 ? 1 : total);
  // Every range reads the file's current content, so the version may change
  // between two of them. Before readers get a range, a look-up after it must
  // still find the version the fetch started with (versions only go
  // forward): no reader is handed bytes of two versions. One range alone is
  // one version.
  struct VersionChanged {};
  const auto sameVersion = [&] {
    const auto after = session.client->getItemInfo("file", ref.id);
    if (!after.file || fileContentVersion(*after.file) != contentVersion) throw VersionChanged{};
  };
  // The look-up, the ranges and the checks after them are one server step:
  // the token the look-up read serves all of them (a keychain read costs as
  // much as a quarter of an 8 MiB range here). A token changed meanwhile
  // counts from the next operation on.
  // Each range is written and checked while the next one is on its way;
  // writes stay in order (one at a time), so at most two ranges are held in
  // memory.
  std::future<void> writing;
  std::int64_t received = 0;
  const auto finishWrite = [&] {
    if (!writing.valid()) return;
    writing.get();
    progress->setCompletedUnitCount(received);
  };
  int ranges = 0;
  try {
    while (received < total) {
      if (progress->isCancelled()) {
        if (writing.valid()) writing.wait();
        failAndRemove(fp::Error::userCancelled());
        return;
      }
      const std::int64_t length = std::min(total - received, kRangeSize);
      // The core's own result block, written from where it lies.
      auto bytes =
          std::make_shared<varnelcore::ByteView>(session.client->downloadFileRangeView(ref.id, received, length));
      ++ranges;
      if (bytes->empty()) break;
      // A range longer than asked would shift every later byte.
      if (static_cast<std::int64_t>(bytes->size()) > length) {
        if (writing.valid()) writing.wait();
        failAndRemove(fp::Error::fileProvider(fp::ErrorCode::serverUnreachable));
        return;
      }
      finishWrite();
      received += static_cast<std::int64_t>(bytes->size());
      // Readers may have these bytes once they are written and checked,
      // except the content's last MiB, from a MiB boundary on: it waits for
      // the end of the fetch, so a reader reading in steps of up to a MiB
      // meets a failure there as an error, not as a short read.
      const std::int64_t ready = std::min(received, (total - 1) / kHeldBack * kHeldBack);
      const bool check = ranges > 1 || received < total;
      writing = std::async(std::launch::async, [fd, bytes, &path, &partial, ready, &sameVersion, check] {
        writeAll(fd, bytes->data(), bytes->size(), path.string());
        bytes->reset();  // back to the core as soon as it is written
        if (check) sameVersion();
        if (partial && ready > 0) partial(path, ready);
      });
    }
    finishWrite();
  } catch (const VersionChanged&) {
    if (writing.valid()) writing.wait();
    failAndRemove(fp::Error::fileProvider(fp::ErrorCode::versionNoLongerAvailable));
    return;
  } catch (...) {
    if (writing.valid()) writing.wait();
    failAndRemove(currentFileProviderError());
    return;
  }
  const std::int64_t offset = received;
  // A delivery short of the announced size is not the file.
  if (offset < total) {
    failAndRemove(fp::Error::fileProvider(fp::ErrorCode::serverUnreachable));
    return;
  }
  const int closeResult = ::close(fd);
  fd = -1;
  if (closeResult != 0) {
    failAndRemove(fp::Error::posix(errno));
    return;
  }
  completion(path, std::make_shared<FileProviderItem>(std::move(file)), std::nullopt);
}

}  // namespace vqext
