#include "common/byte_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::uint8_t byte_at(std::size_t i) { return static_cast<std::uint8_t>((i * 131) ^ (i >> 13)); }

// Appends `n` bytes of the pattern, continuing at `from`, in uneven pieces as
// a transfer hands them over.
void append_pattern(vq::ByteBlock& block, std::size_t from, std::size_t n) {
  std::vector<std::uint8_t> piece;
  for (std::size_t at = from; at < from + n;) {
    const std::size_t k = std::min<std::size_t>(700'001, from + n - at);
    piece.resize(k);
    for (std::size_t i = 0; i < k; ++i) piece[i] = byte_at(at + i);
    block.append(piece.data(), k);
    at += k;
  }
}

bool holds_pattern(const vq::ByteBlock& block, std::size_t n) {
  if (block.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (block.data()[i] != byte_at(i)) return false;
  return true;
}

// A large block is mapped ahead on threads of its own while the bytes
// arrive; nothing of that may show in its bytes or its life: moved, grown
// past its reserve, handed over or dropped half written.
TEST(ByteBlock, LargeBlockKeepsItsBytesWhileMappedAhead) {
  {
    vq::ByteBlock block(4);
    block.reserve(48 * kMiB);
    append_pattern(block, 0, 20 * kMiB);
    vq::ByteBlock moved(std::move(block));
    append_pattern(moved, 20 * kMiB, 28 * kMiB);
    append_pattern(moved, 48 * kMiB, 5 * kMiB);  // beyond the reserve: the block grows
    EXPECT_TRUE(holds_pattern(moved, 53 * kMiB));
    EXPECT_GE(moved.capacity(), 4 + 53 * kMiB);
    std::uint8_t* handed = moved.release();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed[4], byte_at(0));
    std::free(handed);
  }
  {
    // Dropped and reassigned while the helpers still have the window to map.
    vq::ByteBlock block(0);
    block.reserve(512 * kMiB);
    append_pattern(block, 0, 3 * kMiB);
    vq::ByteBlock other(0);
    other.reserve(64 * kMiB);
    append_pattern(other, 0, kMiB);
    block = std::move(other);
    EXPECT_TRUE(holds_pattern(block, kMiB));
  }
}

// The count of resident pages among [p, p + n).
std::size_t resident_pages(const std::uint8_t* p, std::size_t n) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n + page - 1) & ~(page - 1);
  std::vector<unsigned char> in((end - begin) / page);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return SIZE_MAX;
  std::size_t count = 0;
  for (unsigned char c : in) count += c & 1;
  return count;
}

// A size announced by the other side maps memory only a fixed distance ahead
// of the bytes really received: a server that announces 512 MiB and sends
// one MiB does not make the client hold 512 MiB.
TEST(ByteBlock, AnnouncedSizeIsMappedOnlyAheadOfTheBytes) {
  {
    void* probe = ::mmap(nullptr, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool can_map_ahead = ::madvise(probe, kMiB, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, kMiB);
    if (!can_map_ahead) GTEST_SKIP() << "the system maps no pages ahead";
  }
  vq::ByteBlock block(0);
  block.reserve(512 * kMiB);
  append_pattern(block, 0, kMiB);
  const std::uint8_t* p = block.data();
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The next 24 MiB are mapped soon (the helpers' window is larger)...
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (resident_pages(p, 25 * kMiB) < 25 * kMiB / page - 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(resident_pages(p, 25 * kMiB), 25 * kMiB / page - 1);
  // ...but nothing from 64 MiB on, however long the block waits for more.
  EXPECT_EQ(resident_pages(p + 64 * kMiB, 448 * kMiB), 0u);
  append_pattern(block, kMiB, kMiB);
  EXPECT_TRUE(holds_pattern(block, 2 * kMiB));
}

}  // namespace
