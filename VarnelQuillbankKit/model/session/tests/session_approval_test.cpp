// Sign-in by phone approval: polling, approval, denial, code entry instead,
// and the deadline.
#include <gtest/gtest.h>

#include "VarnelCore/error_texts.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;
using Freigabe = varnelcore::FfiFreigabe::Kind;

namespace {

const QString kHandy = QStringLiteral("handy@quillbank.test");
const QString kPasswort = QStringLiteral("handy-passwort");

class HandyFreigabe : public FrischerServer {
 protected:
  // Polls every 20 ms (testUmgebung) on a clock that moves by `schritt` per pause.
  std::unique_ptr<SessionModel> session(std::chrono::milliseconds schritt = std::chrono::milliseconds(2000)) {
    auto u = testUmgebung();
    u.uhr = std::make_shared<FakeUhr>(schritt);
    auto s = std::make_unique<SessionModel>(u);
    intern(*s).setBaseURL(basis());
    return s;
  }
  void warteAufFreigabe(SessionModel& s) {
    fertig(s.login(kHandy, kPasswort));
    ASSERT_TRUE(s.freigabe());
    EXPECT_TRUE(s.handyMoeglich());
    EXPECT_FALSE(s.codeFeld());
    EXPECT_FALSE(s.errorMessage());
    EXPECT_TRUE(s.freigabeTask());
  }
};

QString satz(Freigabe k) {
  varnelcore::FfiFreigabe f;
  f.kind = k;
  return QString::fromStdString(varnelcore::freigabeText(f));
}

}  // namespace

TEST_F(HandyFreigabe, AmHandyFreigegebenMeldetAnUndSetztDieFreigabeZurueck) {
  auto s = session();
  warteAufFreigabe(*s);
  ASSERT_TRUE(warteBis([&] { return anfragen("auth_login") >= 3; }));  // pending polls go on
  EXPECT_FALSE(s->isLoggedIn());
  server().approve();
  ASSERT_TRUE(warteBis([&] { return s->isLoggedIn(); }));
  EXPECT_FALSE(s->freigabe());
  EXPECT_FALSE(s->freigabeBestaetigt());
  EXPECT_FALSE(s->handyMoeglich());
  EXPECT_FALSE(s->zugang());
  EXPECT_FALSE(s->anmeldeVersuch());
  EXPECT_FALSE(s->freigabeTask());
  const auto polls = anfragenListe("auth_login");
  EXPECT_EQ(formWert(polls.back(), "totp_code").value_or("").substr(0, 3), "APR");
  EXPECT_EQ(formWert(polls.back(), "approval_client"), formWert(polls.front(), "approval_client"));
}

TEST_F(HandyFreigabe, AbgelehntBeendetDenVersuch) {
  auto s = session();
  warteAufFreigabe(*s);
  server().deny();
  ASSERT_TRUE(warteBis([&] { return !s->zugang(); }));
  EXPECT_EQ(s->errorMessage(), satz(Freigabe::ApprovalDenied));
  EXPECT_FALSE(s->freigabe());
  EXPECT_FALSE(s->anmeldeVersuch());
  EXPECT_FALSE(s->isLoggedIn());
}

TEST_F(HandyFreigabe, EinCodeWaehrendEinerLaufendenAbfrageVerwirftDerenErfolg) {
  auto s = session();
  warteAufFreigabe(*s);
  server().inject_fault(Fault::delay("auth_login", 600).times(50));
  server().approve();
  // A poll sent after the approval is under way, delayed.
  const int vorher = anfragen("auth_login");
  ASSERT_TRUE(warteBis([&] { return anfragen("auth_login") > vorher; }));
  s->useCode();
  EXPECT_TRUE(s->codeFeld());
  EXPECT_TRUE(s->handyMoeglich());
  EXPECT_TRUE(s->zugang());
  // The poll's success comes back and is dropped.
  ASSERT_TRUE(ruhig(*s));
  EXPECT_FALSE(s->isLoggedIn());
  EXPECT_FALSE(s->freigabeBestaetigt());
  EXPECT_FALSE(s->client());
}

TEST_F(HandyFreigabe, KeineAntwortBisZurFristMarkiertSieAlsAbgelaufen) {
  // Each pause moves the clock by a minute: the approval (120 s + 10 s of
  // grace) runs out after three polls.
  auto s = session(std::chrono::milliseconds(60'000));
  warteAufFreigabe(*s);
  ASSERT_TRUE(warteBis([&] { return s->freigabeAbgelaufen(); }));
  EXPECT_TRUE(s->freigabe());  // still shown, so it can be renewed
  EXPECT_FALSE(s->errorMessage());
  ASSERT_TRUE(ruhig(*s));
  EXPECT_EQ(anfragen("auth_login"), 1 + 3);
}
