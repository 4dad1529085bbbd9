// The pure helpers of the upload: digests, base names and the block body.

#include <gtest/gtest.h>

#include "net/upload/upload.h"

namespace vq::net::upload {
namespace {

// The view borrows the characters, so the string passed in must outlive it. The length comes from
// the string_view, so zero bytes inside the content count too.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(UploadParts, Sha256Hex) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(UploadParts, SplitName) {
  // The last dot starts the extension, and one trailing "(digits)" goes from the stem along with
  // the white space before it. "a (1) (2).txt" therefore keeps "a (1)", while "()" and "(x2)" stay
  // because they are not plain numbers.
  struct Case {
    std::string name, stem, extension;
  } cases[] = {
      {"Bericht (2).pdf", "Bericht", ".pdf"},
      {"Bericht(2).pdf", "Bericht", ".pdf"},
      {"Bericht.pdf", "Bericht", ".pdf"},
      {"Bericht (2).PDF", "Bericht", ".PDF"},
      {"(3).txt", "", ".txt"},
      {"a (1) (2).txt", "a (1)", ".txt"},
      {"Bericht ().txt", "Bericht ()", ".txt"},
      {"Bericht (2).tar.gz", "Bericht (2).tar", ".gz"},
      {"Notiz (7)", "Notiz", ""},
      {".profil", "", ".profil"},
      {"Bericht (x2).pdf", "Bericht (x2)", ".pdf"},
      {"Bericht\xC2\xA0\t(12).pdf", "Bericht", ".pdf"},  // Unicode white space goes too
      {"Straße \xE3\x80\x80(1)", "Straße", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_name(c.name), (NameParts{c.stem, c.extension}));
  }
}

TEST(UploadParts, FindRenamedDuplicate) {
  std::vector<ExistingFile> matches = {
      {1, "Bericht (2).pdf", 9, {}, 0, 0},        // other folder
      {2, "Bericht (2).PDF", 4, {}, 0, 0},        // other extension case
      {3, "Bericht (3).pdf", 4, {}, 0, 0},        // the first that fits
      {4, "Bericht.pdf", 4, {}, 0, 0},
  };
  const ExistingFile* hit = find_renamed_duplicate(matches, 4, "Bericht.pdf");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 3);
  EXPECT_FALSE(find_renamed_duplicate(matches, 4, "bericht.pdf"));
  EXPECT_FALSE(find_renamed_duplicate(matches, 0, "Bericht.pdf"));
  // The requested name loses its own counter as well: "Bericht (5).pdf" becomes "Bericht" and
  // ".pdf", which fits id 1, the one entry in folder 9.
  EXPECT_EQ(find_renamed_duplicate(matches, 9, "Bericht (5).pdf")->id, 1);
}

TEST(UploadParts, ChunkBodyIsExactMultipart) {
  // The explicit length of 7 keeps the zero byte and the "b" after it; without it the literal
  // would end at the zero. The line break and dashes inside the block must pass through unchanged.
  std::string block("a\r\n--\0b", 7);
  ChunkBody body = build_chunk_body("----vrnqb-17", "up-1", 3, "ff00", bytes_of(block));
  EXPECT_EQ(body.content_type, "multipart/form-data; boundary=----vrnqb-17");
  std::string expected =
      "------vrnqb-17\r\nContent-Disposition: form-data; name=\"upload_id\"\r\n\r\nup-1\r\n"
      "------vrnqb-17\r\nContent-Disposition: form-data; name=\"chunk_index\"\r\n\r\n3\r\n"
      "------vrnqb-17\r\nContent-Disposition: form-data; name=\"chunk_checksum\"\r\n\r\nff00\r\n"
      "------vrnqb-17\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_3\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      block + "\r\n------vrnqb-17--\r\n";
  EXPECT_EQ(body.body, expected);
}

TEST(UploadParts, BoundaryCarriesTheWallClock) {
  std::string a = make_boundary();
  ASSERT_EQ(a.rfind("----vrnqb-", 0), 0u);
  // The prefix "----vrnqb-" is ten characters long, so the digits start at index 10.
  std::string digits = a.substr(10);
  ASSERT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  // A clock reading in seconds or milliseconds would fall far below this bound; only a finer count
  // passes.
  EXPECT_GT(std::stoll(digits), 1'700'000'000'000'000'000LL);
}

}  // namespace
}  // namespace vq::net::upload
