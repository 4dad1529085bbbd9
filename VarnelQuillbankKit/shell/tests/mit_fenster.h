/*
 * Gives window tests a common fixture: a reset test server, a signed-out session and a shown root
 * window. SetUp builds these through oeffnen, and a test then walks through the login with
 * zumAnmelden and zugangEingeben, or does both through alsAnnaAngemeldet. The steps find widgets
 * by object name and wait for the session or the page to catch up before going on.
 */
#pragma once
// The app's window on a fresh session against the test server, signed out,
// as the window tests start: the login page, then the steps a user takes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"

namespace vqtest {

class MitFenster : public ::testing::Test {
 protected:
  void SetUp() override { oeffnen(true); }
  void TearDown() override {
    // An open popup would otherwise outlive the test and keep taking the input meant for the next
    // window.
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
    // The window works on a reference to the session, so it has to go first.
    root.reset();
    if (session && session->isLoggedIn()) session->signOut();
    session.reset();
  }

  // aktiv: the window takes the keyboard focus, as keyboard tests need.
  void oeffnen(bool aktiv) {
    vqkit::Animationen::setAn(false);
    server().reset();
    session = std::make_unique<vqkit::SessionModel>(testUmgebung());
    // A new session may come up already signed in from stored state, but the window has to start
    // on the login page.
    if (session->isLoggedIn()) session->signOut();
    root = std::make_unique<vqkit::RootView>(*session);
    root->resize(1000, 700);
    root->show();
    if (!aktiv) return;
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  }

  template <class T = QWidget>
  T* finde(const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  void zumAnmelden(const QString& serverText) {
    finde<QLineEdit>("server-feld")->setText(serverText);
    finde<QPushButton>("weiter")->click();
    // The server's answer and the page change arrive asynchronously, and the next step needs the
    // e-mail field to exist.
    ASSERT_TRUE(warteBis([&] { return session->serverInfo().has_value() && finde<QLineEdit>("email-feld"); }));
  }
  void zugangEingeben(const QString& email, const QString& passwort) {
    finde<QLineEdit>("email-feld")->setText(email);
    finde<QLineEdit>("passwort-feld")->setText(passwort);
    ASSERT_TRUE(warteBis([&] { return finde<QPushButton>("anmelden")->isEnabled(); }));
    finde<QPushButton>("anmelden")->click();
  }
  vqkit::MacHaupt* alsAnnaAngemeldet() {
    zumAnmelden(basis());
    zugangEingeben(QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
    // ASSERT macros need a function returning void, so a failed login is recorded here and the
    // caller has to check the returned pointer for null.
    EXPECT_TRUE(warteBis([&] { return root->hauptSeite() != nullptr; }));
    return root->findChild<vqkit::MacHaupt*>();
  }

  // Declared before the window because members are destroyed in reverse order.
  std::unique_ptr<vqkit::SessionModel> session;
  std::unique_ptr<vqkit::RootView> root;
};

}  // namespace vqtest
