#pragma once
// Staging: a file opened for writing gets a copy of its bytes in the
// staging folder, sent to the server at flush, fsync or close. A copy with
// bytes the server has not got carries a note naming its file; bytes the
// server refused, and copies a host left behind, go to "Nicht gesendet".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/types.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/fuse_api.h"

namespace fusehost {

// The old bytes of an existing file coming into its copy here behind the
// opens that write it: copied in as far as a read needs them, and wholly
// before the copy is sent, except where a writer wrote or at and above
// where the file was truncated. Shared by every open of the copy; writes
// into the copy hold `mutex` while it fills.
struct Fill {
  Fill(ContentFetch& content, std::shared_ptr<ContentStream> stream, int fd)
      : content(content), fd(fd), stream(std::move(stream)) {}
  ~Fill();  // closes fd, lets go of the fetch
  Fill(const Fill&) = delete;
  Fill& operator=(const Fill&) = delete;

  ContentFetch& content;
  std::mutex mutex;
  const int fd;                                  // the copy, opened for writing the old bytes in
  std::shared_ptr<ContentStream> stream;         // until the old bytes are all in
  std::int64_t filled = 0;                       // old bytes copied below this
  std::int64_t limit = INT64_MAX;                // the smallest size truncated to
  std::map<std::int64_t, std::int64_t> written;  // start -> end, apart
};

// The bytes of the files written here: each file's copy in the staging
// folder, the note beside a copy that names its file while the server
// lacks some of its bytes, "Nicht gesendet", and the old bytes of an
// existing file coming into its copy. What is sent when, and for which
// file, is the files' owners' (file_owner.h).
class Staging {
 public:
  explicit Staging(std::filesystem::path cacheDirectory) : cacheDirectory(std::move(cacheDirectory)) {}

  // The staging folder, set at the mount (empty before).
  void setFolder(std::filesystem::path folder) { stagingDir = std::move(folder); }
  const std::filesystem::path& folder() const { return stagingDir; }

  std::filesystem::path newStagingFile();
  // A new staging file holding a copy of `from` (in out): 0, or the errno
  // of the copy (then nothing is left).
  int copyIn(const std::filesystem::path& from, std::filesystem::path& out);
  // then(0) once the old bytes below end are in a filling copy (at once
  // for other copies, and for none), or then(errno). With a request, its
  // interruption ends the wait: then(EINTR).
  void whenFilled(const std::shared_ptr<Fill>& fill, std::int64_t end, std::function<void(int)> then,
                  fuse_req_t interruptible = nullptr);
  // A write of [start, end) into a filling copy (its mutex held).
  static void noteWritten(Fill& fill, std::int64_t start, std::int64_t end);
  // Cuts (or extends) a copy through fd: no old byte comes in at or above
  // the size any more. 0 or errno.
  static int cut(int fd, const std::shared_ptr<Fill>& fill, off_t size);
  // The note beside a copy naming its file (path below the mount), written
  // before the copy first holds bytes the server lacks; forgotten once the
  // server has them.
  static void writeNote(const std::filesystem::path& staging, const std::string& path);
  static void forgetUnsent(const std::filesystem::path& staging);
  static void removeStaging(const std::filesystem::path& staging);
  // Bytes the server did not take stay in "Nicht gesendet" under the
  // file's path: a copy of the copy, or the copy itself moved there (the
  // disk may be full).
  // keepUnsent: where the copy lies (empty when it could not be kept).
  std::filesystem::path keepUnsent(const std::filesystem::path& staging, const std::string& path);
  void keepUnsentCopy(const std::filesystem::path& staging, const std::string& path);
  // Bytes kept in "Nicht gesendet" that an answer shows the server holds
  // (item: the file the server has) leave it; whether they did.
  static bool dropUnsentIfOn(const std::filesystem::path& kept, const fp::Item& item);
  // The SHA-256 of a file's bytes (lower-case hex; empty when unreadable),
  // and the one a server file's version names (empty when it names none).
  static std::string sha256Of(const std::filesystem::path& file);
  static std::string sha256Of(const fp::Item& item);
  // Staging copies a host that ended without sending them left behind.
  void rescueStaging(bool keepUnsentNow);

 private:
  static std::filesystem::path noteOf(const std::filesystem::path& staging);
  std::filesystem::path unsentTarget(const std::string& path);
  static int fillFrom(Fill& fill, int fd, std::int64_t end);

  const std::filesystem::path cacheDirectory;
  std::filesystem::path stagingDir;
  std::atomic<std::uint64_t> stagingCounter{0};
};

}  // namespace fusehost
