/*
 * Tests the QR grid in two ways: by its shape for several kinds of text, and by drawing it as an
 * image that an external decoder must read back. The second test is skipped where zbarimg is not
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "varnel_login_client/qr.h"

namespace {

using vq::login::qr::qr_matrix;
using vq::login::qr::QrMatrix;

// Version 1 has 21 modules per side and each further version adds 4, hence the remainder check on
// size - 17. The first module is the corner of a finder pattern and so must be dark.
void expect_well_formed(const QrMatrix& m) {
  ASSERT_GE(m.size, 21);
  ASSERT_LE(m.size, 177);
  EXPECT_EQ((m.size - 17) % 4, 0);
  ASSERT_EQ(m.dark.size(), static_cast<std::size_t>(m.size * m.size));
  for (auto d : m.dark) ASSERT_LE(d, 1);
  EXPECT_EQ(m.dark[0], 1);
}

TEST(Qr, EmptyAndTypicalTexts) {
  auto empty = qr_matrix("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 21);
  expect_well_formed(*empty);

  for (const char* text : {"12345678", "HELLO WORLD", "varnel-ostrova://approve?id=0123456789abcdef&n=07", "Grüße"}) {
    auto m = qr_matrix(text);
    ASSERT_TRUE(m) << text;
    expect_well_formed(*m);
  }
  EXPECT_FALSE(qr_matrix(std::string(3000, 'x')));  // beyond version 40 at level M in bytes
}

// Decodes the grid with zbarimg when it is installed: the grid must be a QR
// code that reads back as the text.
TEST(Qr, ReadsBackWithADecoder) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg not installed";
  const std::string text = "varnel-ostrova://approve?id=0123456789abcdef0123456789abcdef&c=12345678";
  auto m = qr_matrix(text);
  ASSERT_TRUE(m);
  // The grid comes without a quiet zone, so a margin of 4 modules is added on each side: 21
  // modules would give (21 + 8) * 4 = 116 pixels.
  const int scale = 4, quiet = 4, side = (m->size + 2 * quiet) * scale;
  auto dir = std::filesystem::temp_directory_path() / ("vq_qr_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto pgm = dir / "code.pgm";
  {
    // The inner block closes the stream, so the image is fully written before zbarimg opens it.
    std::ofstream out(pgm, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        // Pixels 0 to 15 map to modules -4 to -1, the margin; pixel 16 is module 0. The range
        // tests must precede the lookup in dark.
        const int mx = x / scale - quiet, my = y / scale - quiet;
        const bool dark = mx >= 0 && my >= 0 && mx < m->size && my < m->size && m->dark[my * m->size + mx];
        out.put(static_cast<char>(dark ? 0 : 255));
      }
  }
  const std::string cmd = "zbarimg --quiet --raw " + pgm.string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string decoded;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) decoded += buf;
  pclose(p);
  std::filesystem::remove_all(dir);
  while (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  EXPECT_EQ(decoded, text);
}

}  // namespace
