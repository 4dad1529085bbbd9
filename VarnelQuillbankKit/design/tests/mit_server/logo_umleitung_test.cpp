// The company's logo over https: a redirect is followed to https only.
#include <gtest/gtest.h>

#include <QTest>

#include "VarnelQuillbankKit/design/marken_logo.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// Loads the same logo with a fresh object three times: without a redirect, with one to a second
// test server, which must fail and leave the name showing, and with one back to the first server.
// The helper gives up after ten seconds and returns the state as it is, so a stalled load fails
// the comparison.
MarkenLogo::Zustand ende(MarkenLogo& logo) {
  (void)QTest::qWaitFor([&] { return logo.zustand() != MarkenLogo::Zustand::laedt; }, 10000);
  return logo.zustand();
}

}  // namespace

TEST(MarkenLogoUmleitung, VonHttpsNurZuHttps) {
  server().reset();
  auto klartext = vq::testing::TestServer::start();
  const QUrl adresse(basis() + QStringLiteral("/static/logo.png"));
  {
    MarkenLogo logo(adresse, QStringLiteral("Acme"), 40, true);
    EXPECT_EQ(ende(logo), MarkenLogo::Zustand::geladen);
  }
  const auto umleitung = [](const std::string& ziel) {
    return vq::testing::Fault::redirect("static", 302, ziel);
  };
  server().inject_fault(umleitung(klartext->base_url() + "/static/logo.png"));
  {
    MarkenLogo logo(adresse, QStringLiteral("Acme"), 40, true);
    EXPECT_EQ(ende(logo), MarkenLogo::Zustand::fehlgeschlagen);
    EXPECT_TRUE(logo.zeigtNamen());
  }
  // The failed state alone would also fit a request that was sent and then refused, so the second
  // server's own log is read.
  for (const auto& r : klartext->requests()) EXPECT_NE(r.value("path", ""), "/static/logo.png");
  server().inject_fault(umleitung(server().base_url() + "/static/logo-dark.png"));
  MarkenLogo logo(adresse, QStringLiteral("Acme"), 40, true);
  EXPECT_EQ(ende(logo), MarkenLogo::Zustand::geladen);
}
