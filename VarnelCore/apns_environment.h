#pragma once
// Which push service the running program is signed for, read from the
// provisioning profile that the program ships beside its executable. Without
// a readable profile, or when it says anything but "development", the
// answer is production.

#include <QByteArray>
#include <QVariantMap>
#include <optional>
#include <string>

namespace varnelcore {

class ApnsEnvironment {
 public:
  ApnsEnvironment() = delete;

  // "apns_sandbox" or "apns"; worked out once per process.
  static const std::string& plattform();
  // "sandbox" or "production"; worked out once per process.
  static const std::string& umgebung();

  // The profile test on a given resource folder: "embedded.mobileprovision"
  // is tried first, then "embedded.provisionprofile"; the first readable one
  // decides.
  static bool istSandboxIn(const std::string& resourceDirectory);

  // The property list inside a profile (the bytes from "<plist" to the first
  // "</plist>" after it), when its top level is a dictionary.
  static std::optional<QVariantMap> profilEintraege(const QByteArray& profile);
};

}  // namespace varnelcore
