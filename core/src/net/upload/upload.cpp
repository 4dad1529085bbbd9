// The upload itself: duplicate look-up, session, blocks, finalisation.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>

#include "common/byte_block.h"
#include "net/api_client/api_client.h"
#include "net/upload/upload.h"

namespace vq::net::upload {
namespace {

int64_t blocks_for(int64_t size, int64_t block_size) {
  if (size == 0) return 0;
  return std::max<int64_t>(1, size / block_size + (size % block_size != 0 ? 1 : 0));
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_digest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The file already lying in the folder, when the server names one whose
// content really is ours. The server's match list alone is not trusted:
// reporting a wrong file as "already there" would lose the new content.
std::optional<models::FileItem> existing_copy(ApiClient& client, const std::string& checksum, int64_t folder_id,
                                              const std::string& name) {
  std::optional<int64_t> id;
  auto named = client.check_exists(checksum, folder_id, name);
  if (named.ok() && named->matches) {
    for (const ExistingFile& match : *named->matches) {
      if (match.folder_id == folder_id && match.name == name) {
        id = match.id;
        break;
      }
    }
  }
  if (!id) {
    auto any = client.check_exists(checksum, folder_id, std::nullopt);
    if (any.ok() && any->matches) {
      if (const ExistingFile* match = find_renamed_duplicate(*any->matches, folder_id, name)) id = match->id;
    }
  }
  if (!id) return std::nullopt;
  auto info = client.get_item_info("file", *id);
  if (!info.ok() || !info->file) return std::nullopt;
  const auto& stored = info->file->checksum_sha256;
  if (!stored || !same_digest(*stored, checksum)) return std::nullopt;
  return std::move(info->file);
}

// The work for the next block (reading, hashing), done on a helper thread
// while the block before is on its way when a thread can be had, and on the
// caller's thread when asked for otherwise. Never leaves a helper running
// past its own end: declare it after everything its work touches.
template <class T>
class Ahead {
 public:
  Ahead() = default;
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;
  ~Ahead() { wait(); }

  template <class F>
  void start(const F& work) {
    wait();
    try {
      pending_ = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      pending_ = std::async(std::launch::deferred, work);
    }
  }
  T get() { return pending_.get(); }
  // Until a helper's work is over; work not begun stays undone.
  void wait() {
    if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) {
      pending_.wait();
    }
  }

 private:
  std::future<T> pending_;
};

std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto it = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// One block on its way, with its checksum.
struct Block {
  std::span<const uint8_t> bytes;
  std::string checksum;
};

// Blocks of content held in memory: each block's checksum is worked out
// while the block before is on its way.
class MemoryBlocks {
 public:
  explicit MemoryBlocks(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  void reserve(int64_t) {}
  void start(int64_t offset, int64_t length) {
    next_ = bytes_.subspan(size_t(offset), size_t(length));
    digest_.start([block = next_] { return sha256_hex(block); });
  }
  vq::Result<Block, ApiError> finish() { return Block{next_, digest_.get()}; }
  std::optional<ApiError> mismatch() const { return std::nullopt; }

 private:
  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> next_;
  Ahead<std::string> digest_;
};

// What a file that cannot be read is told as.
ApiError unreadable(const std::string& name, int error) {
  const char* why = error == ENOENT                      ? "es gibt sie nicht mehr"
                    : error == EACCES || error == EPERM ? "der Zugriff wurde verweigert"
                                                        : "ein Lesefehler";
  return ApiError::server(fill("„{}“ lässt sich nicht lesen: {}.", {name, why}));
}

// Reads [offset, offset + length) of fd into p: the count read (short at
// the file's end), or -errno.
int64_t read_at(int fd, uint8_t* p, int64_t offset, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, p + done, size_t(length - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += n;
  }
  return done;
}

using BeforeRead = std::function<void(int attempt, int64_t offset)>;

// The blocks of a local file, read into one of two buffers and hashed on a
// helper thread while the block before is on its way. Every block read also
// goes into a checksum of the whole, so that a file changed since its
// checksum was announced is noticed before the upload is finished.
class FileBlocks {
 public:
  FileBlocks(int fd, int64_t size, std::string checksum, std::string name, int attempt, const BeforeRead& before_read)
      : fd_(fd), size_(size), checksum_(std::move(checksum)), name_(std::move(name)), attempt_(attempt),
        before_read_(before_read) {}

  // Two buffers of one block each (one when a single block is all).
  void reserve(int64_t block_size) {
    capacity_ = std::min(block_size, size_);
    for (int i = 0; i < (block_size < size_ ? 2 : 1); ++i) {
      buffers_[i] = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_));
      vq::prefer_huge_pages(buffers_[i].get(), size_t(capacity_));
    }
  }
  void start(int64_t offset, int64_t length) {
    uint8_t* into = buffers_[turn_].get();
    turn_ = buffers_[1] ? 1 - turn_ : 0;
    pending_.start([this, into, offset, length] { return read_block(into, offset, length); });
  }
  vq::Result<Block, ApiError> finish() { return pending_.get(); }
  // After the last block: the error to report when the blocks sent are not
  // the content announced.
  std::optional<ApiError> mismatch() {
    struct stat st {};
    if (!changed_ && (::fstat(fd_, &st) != 0 || st.st_size != size_ || whole_.hex() != checksum_)) changed_ = true;
    if (!changed_) return std::nullopt;
    return changed_error();
  }
  bool changed() {
    pending_.wait();
    return changed_;
  }

 private:
  ApiError changed_error() const {
    return ApiError::server(fill("„{}“ hat sich während des Sendens immer wieder geändert.", {name_}));
  }
  vq::Result<Block, ApiError> read_block(uint8_t* into, int64_t offset, int64_t length) {
    if (before_read_) before_read_(attempt_, offset);
    const int64_t got = read_at(fd_, into, offset, length);
    if (got < 0) return vq::err(unreadable(name_, int(-got)));
    if (got < length) {
      changed_ = true;  // shorter than when it was measured
      return vq::err(changed_error());
    }
    std::span<const uint8_t> block(into, size_t(length));
    whole_.add(block);
    return Block{block, sha256_hex(block)};
  }

  int fd_;
  int64_t size_;
  std::string checksum_;
  std::string name_;
  int attempt_;
  const BeforeRead& before_read_;
  int64_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> buffers_[2];
  int turn_ = 0;
  Sha256 whole_;
  bool changed_ = false;
  Ahead<vq::Result<Block, ApiError>> pending_;  // last: its work uses the members above
};

// The upload itself, for any content of `size` bytes whose SHA-256 is
// `checksum`; `blocks` hands over its blocks in order.
template <class Blocks>
vq::Result<UploadOutcome, ApiError> send(ApiClient& client, Blocks& blocks, int64_t size, const std::string& checksum,
                                         const std::string& name, const std::string& mime_type, int64_t folder_id,
                                         std::optional<int64_t> replace_file_id, std::optional<std::string> if_match) {
  // An upload belongs to the sign-in it started under: once its client
  // holds no token any more (signed out meanwhile), it sends nothing more,
  // no next step and no abort either, which would go out without a token;
  // the server drops an unfinished upload by itself.
  const bool had_token = client.holds_token();
  auto signed_out = [&] { return had_token && !client.holds_token(); };
  const auto ended = [] { return ApiError::of(ApiError::Kind::Unauthorized); };

  if (!replace_file_id && size > 0) {
    if (auto existing = existing_copy(client, checksum, folder_id, name)) {
      bool renamed = existing->name != name;
      return UploadOutcome{std::move(*existing), true, false, renamed};
    }
  }

  if (signed_out()) return vq::err(ended());
  auto init = client.upload_init(name, size, blocks_for(size, kDefaultBlockSize), checksum, mime_type, folder_id,
                                 replace_file_id);
  if (!init.ok()) return vq::err(std::move(init).error());
  const std::string upload_id = init->upload_id;

  // From here on every failure cancels the session, once; the cancellation's
  // own outcome never replaces the error being reported.
  auto cancel = [&](ApiError error) -> vq::Result<UploadOutcome, ApiError> {
    if (!signed_out()) (void)abort(client, upload_id);
    return vq::err(std::move(error));
  };

  const int64_t block_size = init->chunk_size > 0 ? init->chunk_size : kDefaultBlockSize;
  const int64_t expected = blocks_for(size, block_size);
  if (init->total_chunks && *init->total_chunks != expected) {
    return cancel(ApiError::server(fill("Der Server erwartet {} Blöcke, diese Datei ergibt bei seiner Blockgrösse von {} Byte aber {}.",
                                        {std::to_string(*init->total_chunks), std::to_string(block_size),
                                         std::to_string(expected)})));
  }

  if (size > 0) {
    blocks.reserve(block_size);
    int64_t offset = 0;
    int64_t index = 0;
    auto length_at = [&](int64_t at) { return std::min(block_size, size - at); };
    // The next block is made ready while the current one is on its way.
    blocks.start(0, length_at(0));
    for (;;) {
      auto block = blocks.finish();
      if (!block.ok()) return cancel(std::move(block).error());
      const bool last = offset + block_size >= size;  // block_size <= size - offset otherwise: no overflow
      if (!last) blocks.start(offset + block_size, length_at(offset + block_size));
      if (signed_out()) return vq::err(ended());
      auto ack = client.upload_chunk(upload_id, index, block->checksum, block->bytes);
      if (!ack.ok()) return cancel(std::move(ack).error());
      if (ack->chunk_index != index)
        return cancel(ApiError::server(fill("Block {} gesendet, Block {} quittiert.",
                                            {std::to_string(index), std::to_string(ack->chunk_index)})));
      if (!ack->status.empty() && ack->status != "received")
        return cancel(ApiError::server(fill("Block {} wurde nicht angenommen: {}", {std::to_string(index), ack->status})));
      if (last) break;
      offset += block_size;
      index = ack->chunk_index + 1;
    }
  }
  if (auto wrong = blocks.mismatch()) return cancel(std::move(*wrong));

  if (signed_out()) return vq::err(ended());
  auto done = client.upload_finalize(upload_id, if_match);
  if (!done.ok()) return cancel(std::move(done).error());
  bool renamed = done->file.name != name;
  return UploadOutcome{std::move(done->file), false, done->replaced.value_or(false), renamed};
}

}  // namespace

vq::Result<vq::Unit, ApiError> abort(ApiClient& client, const std::string& upload_id) {
  return client.upload_abort(upload_id);
}

vq::Result<UploadOutcome, ApiError> upload_bytes(ApiClient& client, std::span<const uint8_t> bytes,
                                                 const std::string& name, const std::string& mime_type,
                                                 int64_t folder_id, std::optional<int64_t> replace_file_id,
                                                 std::optional<std::string> if_match) {
  MemoryBlocks blocks(bytes);
  return send(client, blocks, static_cast<int64_t>(bytes.size()), sha256_hex(bytes), name, mime_type, folder_id,
              replace_file_id, std::move(if_match));
}

vq::Result<UploadOutcome, ApiError> upload_file_at(ApiClient& client, const std::string& path, const std::string& name,
                                                   const std::string& mime_type, int64_t folder_id,
                                                   std::optional<int64_t> replace_file_id,
                                                   std::optional<std::string> if_match, const BeforeRead& before_read) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vq::err(unreadable(name, errno));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_at_end{fd};
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return vq::err(unreadable(name, errno));
    const int64_t size = st.st_size;
    // The checksum of the whole first: the server is told it before any block.
    Sha256 whole;
    {
      const int64_t step = std::min<int64_t>(size, kDefaultBlockSize);
      auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(std::max<int64_t>(step, 1)));
      for (int64_t at = 0; at < size; at += step) {
        const int64_t want = std::min(step, size - at);
        const int64_t got = read_at(fd, buffer.get(), at, want);
        if (got < 0) return vq::err(unreadable(name, int(-got)));
        whole.add(std::span<const uint8_t>(buffer.get(), size_t(got)));
        if (got < want) break;  // shrank meanwhile: the blocks will not add up
      }
    }
    const std::string checksum = whole.hex();
    FileBlocks blocks(fd, size, checksum, name, attempt, before_read);
    auto outcome = send(client, blocks, size, checksum, name, mime_type, folder_id, replace_file_id, if_match);
    if (outcome.ok() || !blocks.changed() || attempt == kAttempts) return outcome;
  }
}

}  // namespace vq::net::upload
