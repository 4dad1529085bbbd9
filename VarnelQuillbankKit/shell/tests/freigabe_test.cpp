// The approval view's states with odd approvals.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"

using namespace vqkit;

// Takes one approval view through its states: the disclosure closed and then clicked open, a
// renewal with an oversized number and QR text, and finally the confirmed, expired and busy flags.
// Number, code and QR text arrive through setApproval, while the status line and buttons follow
// the session. The view is given a pointer to that session, so the model is declared first and
// outlives it.
TEST(Freigabe, ZustaendeUndSeltsameFreigaben) {
  Animationen::setAn(false);
  SessionModel s(vqtest::testUmgebung());
  varnelcore::FfiApproval a;
  a.number_text = "7";
  a.code_grouped = "1234 5678";
  a.qr = "";
  FreigabeAnsicht v(&s, a, false);
  v.resize(320, 700);
  v.show();
  // Fetched once and read again after setApproval, so a renewal has to change this label in place,
  // not replace it.
  auto* zahl = v.findChild<QLabel*>(QStringLiteral("freigabe-zahl"));
  EXPECT_EQ(zahl->text(), QStringLiteral("7"));  // as it arrives
  EXPECT_FALSE(v.andereWegeFlaeche()->isVisible());
  v.andereWegeKnopf()->click();
  EXPECT_TRUE(v.andereWegeFlaeche()->isVisible());
  EXPECT_EQ(v.findChild<QLabel*>(QStringLiteral("freigabe-code"))->text(), QStringLiteral("1234 5678"));

  a.number_text = std::string(40, '9');
  a.qr = std::string(3000, 'q');
  v.setApproval(a);  // renewed: number and QR follow, the disclosure stays open
  EXPECT_EQ(zahl->text().size(), 40);
  EXPECT_TRUE(v.andereWegeFlaeche()->isVisible());
  EXPECT_FALSE(v.qrBild()->hatBild());  // too long to encode: an empty square

  EXPECT_EQ(v.statusZeile()->text(), QString::fromStdString(s.anmeldeTexte().waiting));
  intern(s).setFreigabeBestaetigt(true);
  EXPECT_EQ(v.statusZeile()->text(), QString::fromStdString(s.anmeldeTexte().approved));
  // Expiry is set on a session that was just confirmed, so the expired state has to show even
  // after an approval.
  intern(s).setFreigabeAbgelaufen(true);
  EXPECT_FALSE(zahl->isVisible());
  EXPECT_TRUE(v.erneuernKnopf()->isVisible());
  EXPECT_FALSE(v.erneuernFussKnopf()->isVisible());
  intern(s).setIsBusy(true);
  EXPECT_FALSE(v.erneuernKnopf()->isEnabled());
  intern(s).setIsBusy(false);
}
