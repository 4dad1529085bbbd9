// The desktop app: one session, one window of 1000 × 700 over it.
//
//   Quillbank [--server URL]   (the server the login page offers while
//                               nobody is signed in)
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>


#include "Quillbank/fenster_start.h"
#include "VarnelQuillbankKit/app/varnel_quillbank_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillbank::anwendungEinrichten();

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Server offered at sign-in."),
                                  QStringLiteral("url"));
  parser.addOption(server);
  parser.process(app);

  int rc = 0;
  {
    vqkit::VarnelQuillbankApp quillbank;
    // The sign-in page offers it as its suggestion.
    if (parser.isSet(server) && !quillbank.session().isLoggedIn())
      quillbank.session().merkeServerVorschlag(parser.value(server));
    quillbank.fensterOeffnen()->show();
    rc = QApplication::exec();
  }  // the session has stopped its live channel and written its settings
  // Calls still waiting for a server that does not answer were left behind:
  // the process ends now instead of at the core's time-outs.
  if (vqkit::SessionModel::arbeitZurueckgelassen()) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}
