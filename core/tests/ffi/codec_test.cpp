// The byte encoding, checked against bytes written out by hand, and the
// reading failures with their messages.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "varnel_quillbank_core/codec_records.h"

namespace vq::ffi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the encoding into a plain vector that gtest can compare and print. The size check runs
// for every value encoded here, so a field added to only one of the two passes shows up.
template <class T>
Bytes enc(const T& v) {
  auto w = codec::encode(v);
  EXPECT_EQ(w.size(), codec::size_of(v)) << "the size pass and the writer disagree";
  return Bytes(w.data(), w.data() + w.size());
}

// Skips all but hex digits, so spaces may group the fields, then joins the digits in pairs: "00
// 0F" gives 0 and 15. An odd last digit is dropped silently.
Bytes hex(std::string_view h) {
  Bytes out;
  std::string digits;
  for (char c : h)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A read that succeeds gives "(read)", so a case that ought to fail shows up as a mismatch of
// texts.
template <class T>
std::string read_failure(const Bytes& b) {
  T out{};
  codec::Reader failure(nullptr, 0);
  if (codec::decode(b.data(), b.size(), out, &failure)) return "(read)";
  return failure.message();
}

// The text lengths matter: the size sum below counts 11, 10, 19, 19 and 4 bytes, and the cut case
// expects a `name` of 11.
models::FileItem sample_file() {
  models::FileItem f;
  f.id = 101;
  f.folder_id = 100;
  f.owner_id = 1;
  f.name = "Bericht.txt";
  f.size = 16;
  f.mime_type = "text/plain";
  f.current_version = 2;
  f.created_at = "2026-01-02 03:04:05";
  f.updated_at = "2026-01-02 03:04:06";
  f.item_type = "file";
  return f;
}

TEST(Codec, GoldenBytesOfInterfaceValues) {
  // Integers are big-endian at full width, and a text is a four-byte count and its bytes, without
  // padding: 8 + (4 + 3) + 4 + 8 = 27 bytes.
  EXPECT_EQ(enc(FfiTreeEntry{5, "abc", 1, 0}),
            hex("00 00 00 00 00 00 00 05  00 00 00 03 61 62 63  00 00 00 01  00 00 00 00 00 00 00 00"));
  EXPECT_EQ(enc(std::string()), hex("00 00 00 00"));
  EXPECT_EQ(enc(std::optional<std::string>()), hex("00"));
  EXPECT_EQ(enc(std::vector<models::Tag>()), hex("00 00 00 00"));
  // 12.5 is 1.5625 times 2^3: the biased exponent 1023 + 3 = 0x402 and the fraction 9/16 give the
  // leading 40 29.
  EXPECT_EQ(enc(12.5), hex("40 29 00 00 00 00 00 00"));
  EXPECT_EQ(enc(std::int64_t{-2}), hex("FF FF FF FF FF FF FF FE"));

  // An error is its kind's number, then only what that kind carries: nothing for Unauthorized, two
  // texts for Network, the state for Freigabe.
  FfiError unauthorized;
  unauthorized.kind = FfiError::Kind::Unauthorized;
  EXPECT_EQ(enc(unauthorized), hex("00 00 00 02"));
  FfiError network;
  network.kind = FfiError::Kind::Network;
  network.detail = "a";
  network.diagnose = "bc";
  EXPECT_EQ(enc(network), hex("00 00 00 0D  00 00 00 01 61  00 00 00 02 62 63"));
  FfiError pending;
  pending.kind = FfiError::Kind::Freigabe;
  pending.state.kind = FfiFreigabe::Kind::ApprovalPending;
  EXPECT_EQ(enc(pending), hex("00 00 00 0F 00 00 00 02"));

  // Side 21 is hex 15, and 21 * 21 = 441 cells are hex 1B9. The ten bytes compared are the option
  // tag, the side, the cell count and the first cell, the one set dark.
  FfiQrMatrix qr{21, std::vector<bool>(441, false)};
  qr.dark[0] = true;
  Bytes q = enc(std::optional<FfiQrMatrix>(qr));
  ASSERT_EQ(q.size(), 1u + 4 + 4 + 441);
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 10), hex("01 00 00 00 15 00 00 01 B9 01"));
  EXPECT_EQ(enc(std::optional<FfiQrMatrix>()), hex("00"));

  models::UserQuota quota{1, 2, 12.5};
  Bytes qb = enc(quota);
  EXPECT_EQ(Bytes(qb.end() - 8, qb.end()), hex("40 29 00 00 00 00 00 00"));
}

TEST(Codec, GoldenBytesOfServerRecords) {
  // Every optional absent: the ten optional fields are one 00 each.
  models::FileItem f = sample_file();
  Bytes b = enc(f);
  std::size_t texts = (4 + 11) + (4 + 10) + 2 * (4 + 19) + (4 + 4);
  std::size_t fixed = 8 * 6 + 4 /* bools */ + 10 /* absent optionals */;
  EXPECT_EQ(b.size(), texts + fixed);

  f.tags = std::vector<models::Tag>{};
  Bytes with_tags = enc(f);
  EXPECT_EQ(with_tags.size(), b.size() + 4);  // 01 00 00 00 00 instead of 00

  models::Capabilities caps;
  // A present false must stay distinct from an absent value: 01 00 here, a lone 00 after the
  // reset. Offset 33 is the sum of the sizes listed below and holds only while `api_version` is
  // empty and the optionals before this one are absent.
  caps.realtime_supported = false;
  Bytes c = enc(caps);
  // api_version(4) max(8) chunk(8) allowed(1) blocked(1) limit(8) public(1) cleanup(1) ws(1) -> realtime
  EXPECT_EQ(Bytes(c.begin() + 33, c.begin() + 35), hex("01 00"));
  caps.realtime_supported.reset();
  EXPECT_EQ(enc(caps)[33], 0);

  models::Share share;
  share.permission = models::SharePermission::Download;
  Bytes s = enc(share);
  // id(8) item_type(4) item_id(8) shared_with(1) name(1) shared_by(8) by_name(1) -> permission
  EXPECT_EQ(Bytes(s.begin() + 31, s.begin() + 35), hex("00 00 00 02"));
}

TEST(Codec, RecordsRoundTrip) {
  vq::net::ListResponse list;
  list.files = {sample_file(), sample_file()};
  // Only the second file gets tags and a checksum, so one list carries both present and absent
  // optionals.
  list.files[1].tags = std::vector<models::Tag>{{1, "rot", "#f00"}};
  list.files[1].checksum_sha256 = "abc";
  models::Folder folder;
  folder.id = 7;
  folder.parent_id = 3;
  folder.name = "Ä Ordner";
  list.folders = {folder};
  list.breadcrumb = {{0, "Start"}, {7, "Ä Ordner"}};
  list.total_files = 2;
  Bytes b = enc(list);
  vq::net::ListResponse back;
  ASSERT_TRUE(codec::decode(b.data(), b.size(), back));
  EXPECT_EQ(back, list);

  FfiError freigabe;
  freigabe.kind = FfiError::Kind::Freigabe;
  freigabe.state.kind = FfiFreigabe::Kind::ApprovalRequired;
  freigabe.state.approval = FfiApproval{"ab", 7, "07", "12345678", "1234 5678", "varnel-ostrova://x", 120, "APRab"};
  Bytes e = enc(freigabe);
  FfiError e_back;
  ASSERT_TRUE(codec::decode(e.data(), e.size(), e_back));
  EXPECT_EQ(e_back, freigabe);
}

TEST(Codec, ReadingFailuresNameTheirCause) {
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  Bytes file = enc(sample_file());
  Bytes cut(file.begin(), file.begin() + 30);  // inside `name` (count 11 at 24, 2 bytes follow)
  Bytes longer = file;
  longer.push_back(0);
  // Messages are compared whole, so their wording is fixed here. Enums and counts are read as
  // signed 32-bit numbers, hence -1 for FF FF FF FF and -2147483648 for 80 00 00 00. C3 opens a
  // two-byte character, but 28 cannot continue it.
  const Case cases[] = {
      {"bool 02", read_failure<bool>(hex("02")), "unexpected byte for Boolean"},
      {"option tag 02", read_failure<std::optional<std::int64_t>>(hex("02")), "unexpected tag byte for Option"},
      {"permission 0", read_failure<models::SharePermission>(hex("00 00 00 00")),
       "Invalid SharePermission enum value: 0"},
      {"permission 4", read_failure<models::SharePermission>(hex("00 00 00 04")),
       "Invalid SharePermission enum value: 4"},
      {"permission -1", read_failure<models::SharePermission>(hex("FF FF FF FF")),
       "Invalid SharePermission enum value: -1"},
      {"one byte too many", read_failure<std::int64_t>(hex("00 00 00 00 00 00 00 01 00")),
       "junk data left in buffer after lifting (count: 1)"},
      {"short int64", read_failure<std::int64_t>(hex("00 00 01")), "not enough bytes remaining in buffer (3 < 8)"},
      {"file cut in name", read_failure<models::FileItem>(cut), "not enough bytes remaining in buffer (2 < 11)"},
      {"file plus one byte", read_failure<models::FileItem>(longer), "junk data left in buffer after lifting (count: 1)"},
      {"text count beyond bytes", read_failure<std::string>(hex("00 00 00 05 61")),
       "not enough bytes remaining in buffer (1 < 5)"},
      {"negative count", read_failure<std::vector<std::int64_t>>(hex("80 00 00 00")),
       "negative count in buffer (-2147483648)"},
      {"bad UTF-8", read_failure<std::string>(hex("00 00 00 02 C3 28")), "invalid UTF-8 in text"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  models::SharePermission p{};
  Bytes three = hex("00 00 00 03");
  ASSERT_TRUE(codec::decode(three.data(), three.size(), p));
  EXPECT_EQ(p, models::SharePermission::Edit);
}

TEST(Codec, HugeClaimedCountsReserveNothingBeyondTheBytes) {
  // 2^31-1 elements claimed, three bytes present: fails without a giant
  // allocation and without looping over the claim.
  Bytes b = hex("7F FF FF FF 01 02 03");
  std::vector<std::vector<std::int64_t>> out;
  codec::Reader failure(nullptr, 0);
  EXPECT_FALSE(codec::decode(b.data(), b.size(), out, &failure));
  EXPECT_EQ(failure.failure(), codec::ReadFailure::NotEnoughBytes);
}

// Reads a list whose count claims 2^31-1 elements over `size` bytes of
// `fill`: the bytes of room the list had reserved, and why it failed.
template <class T>
std::pair<std::size_t, codec::ReadFailure> room_for_claim(std::size_t size, std::uint8_t fill) {
  // The largest count that is not negative: it passes the sign check, so the read fails only in
  // the elements.
  Bytes b = hex("7F FF FF FF");
  b.resize(4 + size, fill);
  std::vector<T> out;
  codec::Reader failure(nullptr, 0);
  EXPECT_FALSE(codec::decode(b.data(), b.size(), out, &failure));
  return {out.capacity() * sizeof(T), failure.failure()};  // a failed read keeps its capacity
}

TEST(Codec, HugeClaimedCountsReserveInProportionToTheBytes) {
  using F = codec::ReadFailure;
  // Shared entries are the hard case: 65536 / 3 = 21845 of them could fit, and at over 1 KiB each,
  // room for that many would exceed 21 MiB, against the 16 * 65536 bytes = 1 MiB allowed below.
  constexpr std::size_t size = 64 << 10;
  // The fill byte decides where the read stops: 02 is no option tag, 7F makes a text or list count
  // of 2139062143, FF makes the count of `name` -1, and 00 gives 8192 valid integers before the
  // bytes run out.
  const struct {
    const char* what;
    std::pair<std::size_t, F> got;
    F failure;
  } cases[] = {
      // Three absent optionals make the smallest entry: 3 bytes for over 1 KiB of memory.
      {"shared entries", room_for_claim<net::SharedEntry>(size, 0x02), F::BadOptionTag},
      {"changes", room_for_claim<FfiChange>(size, 0x7F), F::NotEnoughBytes},
      {"files", room_for_claim<models::FileItem>(size, 0xFF), F::NegativeCount},
      {"texts", room_for_claim<std::string>(size, 0x7F), F::NotEnoughBytes},
      {"lists", room_for_claim<std::vector<std::int64_t>>(size, 0x7F), F::NotEnoughBytes},
      {"integers", room_for_claim<std::int64_t>(size, 0x00), F::NotEnoughBytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.second, c.failure) << c.what;
    EXPECT_LE(c.got.first, 16 * size) << c.what;
  }

  // The smallest size takes each text as empty and each optional as absent, so an optional file
  // needs one byte, however large the file itself.
  static_assert(codec::min_encoded_size<net::SharedEntry>() == 3);
  static_assert(codec::min_encoded_size<FfiTreeEntry>() == 8 + 4 + 4 + 8);
  static_assert(codec::min_encoded_size<std::optional<models::FileItem>>() == 1);

  // An honest list gets all its room before the first element.
  std::vector<models::FileItem> files(1000, sample_file());
  // A capacity of exactly 1000 points to a single reserve; doubling from one would end at 1024.
  Bytes b = enc(files);
  std::vector<models::FileItem> back;
  ASSERT_TRUE(codec::decode(b.data(), b.size(), back));
  EXPECT_EQ(back.capacity(), files.size());
  EXPECT_EQ(back, files);
}

// The strict read refuses 02, as the failure table shows; with `strict_bool` off the same byte
// reads as true.
TEST(Codec, LenientBoolForTheBindings) {
  Bytes b = hex("02");
  bool v = false;
  EXPECT_TRUE(codec::decode(b.data(), b.size(), v, nullptr, /*strict_bool=*/false));
  EXPECT_TRUE(v);
}

}  // namespace
}  // namespace vq::ffi
