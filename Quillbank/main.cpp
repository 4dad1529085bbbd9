// The desktop app: one session, one window of 1000 × 700 over it.
#include <QApplication>

#include "VarnelQuillbankKit/session/varnel_quillbank_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbank"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillbank"));
  QApplication::setOrganizationName(QStringLiteral("VARNEL"));
  vqkit::VarnelQuillbankApp quillbank;
  quillbank.fensterOeffnen()->show();
  return QApplication::exec();
}
