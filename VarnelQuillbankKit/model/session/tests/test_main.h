#pragma once
// The main function of the test programs, with the application object they
// need: QGuiApplication below the widgets, QApplication above.

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include "test_umgebung.h"

namespace vqtest {

// The process's private home and its test server (test_umgebung.cpp).
extern QTemporaryDir* heim;
extern std::unique_ptr<vq::testing::TestServer> derServer;

// Every test runs in a process of its own (CTest runs one case per
// process): a private home, config, cache and app-group folder, and one
// application object.
template <class App>
int testsLaufen(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vqtest::heim = new QTemporaryDir;
  const QByteArray h = vqtest::heim->path().toUtf8();
  qputenv("HOME", h);
  qputenv("XDG_CONFIG_HOME", h + "/config");
  qputenv("XDG_CACHE_HOME", h + "/cache");
  qputenv("VQ_APP_GROUP_DIR", h + "/group");
  qputenv("VQ_FP_STATE_DIR", h + "/state");
  // Test processes share one Secret Service and may get a port an earlier
  // one used: a keychain service of its own keeps a sign-in stored by one
  // process from being restored in another.
  qputenv("VQ_BUNDLE_IDENTIFIER", "de.varnel.quillbank.test." + QByteArray::number(::getpid()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  int rc = 0;
  {
    App app(argc, argv);
    rc = RUN_ALL_TESTS();
    vqtest::derServer.reset();
  }
  delete vqtest::heim;
  return rc;
}

}  // namespace vqtest
