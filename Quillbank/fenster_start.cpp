#include "Quillbank/fenster_start.h"

#include <QApplication>

#include "VarnelQuillbankKit/model/basis/datum.h"

namespace quillbank {

void anwendungEinrichten() {
  vqkit::deutschWennOhneSprache();
  vqkit::qtTexteDeutsch();
  QApplication::setApplicationName(QStringLiteral("Quillbank"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillbank"));
  QApplication::setOrganizationName(QStringLiteral("VARNEL"));
  // The installed desktop entry's name: the desktop shows its icon and name
  // for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral(VQ_APP_ID));
}

}  // namespace quillbank
