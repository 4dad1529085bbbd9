#include "VarnelCore/app_group_store.h"

#include <QSettings>
#include <QString>
#include <memory>

#include "VarnelCore/private_datei.h"
#include "VarnelCore/settings.h"
#include "VarnelCore/settings_key.h"

namespace varnelcore {
namespace {

// Opens the shared file anew for every operation, so app and integration
// always see each other's latest writes. Nothing when it cannot be used.
std::unique_ptr<QSettings> openSuite(bool writing = false) {
  // Server addresses are nobody else's business: a file about to be
  // written is made private first.
  if (writing) einstellungsDateiPrivat(AppGroupStore::filePath());
  auto suite = std::make_unique<QSettings>(QString::fromStdString(AppGroupStore::filePath()),
                                           QSettings::IniFormat);
  if (suite->status() != QSettings::NoError) return nullptr;
  return suite;
}

}  // namespace

std::string AppGroupStore::filePath() {
  return settings::appGroupDirectory() + "/" + settings::appGroupIdentifier() + ".ini";
}

std::string AppGroupStore::keyFor(const std::string& domain) { return addressKey("baseURL.", domain); }

bool AppGroupStore::setBaseURL(const std::string& url, const std::string& domain) {
  auto suite = openSuite(true);
  if (!suite || !suite->isWritable()) return false;
  const QString key = QString::fromStdString(keyFor(domain));
  suite->setValue(key, QString::fromStdString(url));
  suite->sync();
  if (suite->status() != QSettings::NoError) return false;
  const QVariant back = suite->value(key);
  if (!back.isValid() || back.typeId() != QMetaType::QString) return false;
  return back.toString().toStdString() == url;
}

std::optional<std::string> AppGroupStore::baseURL(const std::string& domain) {
  auto suite = openSuite();
  if (!suite) return std::nullopt;
  const QVariant value = suite->value(QString::fromStdString(keyFor(domain)));
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

void AppGroupStore::clearDomain(const std::string& domain) {
  auto suite = openSuite(true);
  if (!suite || !suite->isWritable()) return;
  suite->remove(QString::fromStdString(keyFor(domain)));
  suite->sync();
}

}  // namespace varnelcore
