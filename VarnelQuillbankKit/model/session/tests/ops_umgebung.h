#pragma once
// What the operation tests share beyond test_umgebung.h: query values of
// logged requests and a client without a core object for answers the test
// server cannot give.

#include <QSignalSpy>
#include <atomic>
#include <string>
#include <vector>

#include "test_umgebung.h"

namespace vqtest {

// A query value of a logged request ("" when absent).
inline std::string abfrageWert(const nlohmann::json& anfrage, const std::string& name) {
  const std::string q = anfrage.value("query", std::string());
  std::size_t pos = 0;
  while (pos <= q.size()) {
    std::size_t ende = q.find('&', pos);
    if (ende == std::string::npos) ende = q.size();
    const std::string paar = q.substr(pos, ende - pos);
    const auto gleich = paar.find('=');
    if (gleich != std::string::npos && paar.substr(0, gleich) == name) return paar.substr(gleich + 1);
    pos = ende + 1;
  }
  return {};
}

// Base of the fake clients: every call the test does not replace stops the
// process, so a fake answers only what its test expects.
class FakeClient : public varnelcore::FfiClient {
 public:
  FakeClient() : varnelcore::FfiClient(NoPointer{}) {}
};

// A fresh session signed in as anna against a reset server.
inline void annaAngemeldet(vqkit::SessionModel& s) {
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
}

}  // namespace vqtest
