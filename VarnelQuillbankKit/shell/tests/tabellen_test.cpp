#include <gtest/gtest.h>

#include "VarnelQuillbankKit/shell/akzent.h"

using namespace vqkit;

TEST(Akzent, Platzhalter) { EXPECT_EQ(akzentFarbe(std::nullopt, false), QColor(0x6E, 0x5B, 0xE8)); }
