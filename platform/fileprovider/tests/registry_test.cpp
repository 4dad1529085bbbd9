/*
 * Checks that registered domains survive the trip through the registry file, whatever their names
 * contain, and that damaged text and simultaneous writers do no harm. The tests share no entries,
 * because TempEnv gives each its own state folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/registry.h"
#include "temp_env.h"
#include "platform/fileprovider/with_number.h"


namespace fp {
namespace {

class Registry : public testing::TempEnv {};

TEST_F(Registry, PutReplaceEraseAndOddNames) {
  EXPECT_TRUE(registry::domains().empty());
  registry::put({"vrn-1", "VARNEL Quillbank"});
  registry::put({"vrn-2", "Name mit\nZeilenumbruch, \\ und [Klammer]"});
  registry::put({"vrn-1", "Neu"});
  const auto list = registry::domains();
  ASSERT_EQ(list.size(), 2u);
  // Replacing an entry keeps its place in the list, so vrn-1 is still first.
  EXPECT_EQ(list[0], (Domain{"vrn-1", "Neu"}));
  EXPECT_EQ(list[1].displayName, "Name mit\nZeilenumbruch, \\ und [Klammer]");
  EXPECT_TRUE(registry::erase("vrn-1"));
  EXPECT_FALSE(registry::erase("vrn-1"));
  EXPECT_FALSE(registry::find("vrn-1").has_value());
  EXPECT_TRUE(registry::find("vrn-2").has_value());

  struct stat st {};
  ASSERT_EQ(::stat(paths::registryFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THROW(registry::put({"../evil", "x"}), std::system_error);
}

TEST_F(Registry, OddFilesAreReadAsFarAsTheyMakeSense) {
  // The invalid "[../x]" takes its displayName down with it, the unclosed "[ok-2" opens no entry,
  // and ok-3 stays with an empty name.
  const auto list = registry::parse(
      "garbage line\n[../x]\ndisplayName=bad\n[ok-1]\r\ndisplayName=Eins\r\nother=1\n[ok-2\n[ok-3]\nno equals\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Domain{"ok-1", "Eins"}));
  EXPECT_EQ(list[1], (Domain{"ok-3", ""}));
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      // The identifiers are distinct, 8 threads times 10 puts, so a put that wrote back a stale
      // list would leave fewer than 80.
      for (int j = 0; j < 10; ++j) registry::put({fp::withNumber("d", i) + fp::withNumber("-", j), "x"});
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(registry::domains().size(), 80u);
}

}  // namespace
}  // namespace fp
