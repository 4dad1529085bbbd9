#pragma once
// What the browser tests share: the session fixture and the screenshots.

#include <QDir>
#include <QWidget>

#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"

namespace vqtest {

// Writes the widget's picture to <build>/screenshots/browser/<name>.png.
inline void bildSichern(QWidget& w, const QString& name) {
  QDir().mkpath(QString::fromUtf8(VQ_SCREENSHOT_DIR));
  w.grab().save(QString::fromUtf8(VQ_SCREENSHOT_DIR) + u'/' + name + QStringLiteral(".png"));
}

inline void alsAnna(vqkit::SessionModel& s) {
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
}

}  // namespace vqtest
