/*
 * Gives the detail tests a signed-in client, lookups into the server's request log and two fixed
 * sample records. Creating the client resets the server to a data set, so it comes before the
 * calls whose requests a test wants to look up.
 */
#include "detail_test_hilfe.h"

#include <gtest/gtest.h>

namespace vqtest {

std::shared_ptr<varnelcore::FfiClient> annasClient(const std::string& datensatz) {
  auto& s = server();
  s.reset(datensatz);
  auto c = std::make_shared<varnelcore::FfiClient>(basis().toStdString());
  c->setToken(s.token_for(vq::testing::accounts::anna));
  // Cleared last, so that a test counts just its own requests.
  s.clear_requests();
  return c;
}

std::optional<std::string> queryWert(const nlohmann::json& anfrage, const std::string& name) {
  for (const auto& paar : anfrage.value("query_pairs", nlohmann::json::array()))
    if (paar.is_array() && paar.size() == 2 && paar[0] == name) return paar[1].get<std::string>();
  return std::nullopt;
}

nlohmann::json letzte(const std::string& action) {
  auto l = anfragenListe(action);
  EXPECT_FALSE(l.empty()) << "no request " << action;
  // The failure is already recorded; the empty object lets field lookups go on without touching an
  // empty list.
  return l.empty() ? nlohmann::json::object() : l.back();
}

varnelcore::FileItem bericht() {
  varnelcore::FileItem f;
  f.id = 101;
  f.folder_id = 100;
  f.name = "Bericht.txt";
  f.mime_type = "text/plain";
  f.current_version = 2;
  f.size = 16;
  return f;
}

varnelcore::Folder dokumente() {
  varnelcore::Folder o;
  o.id = 100;
  o.name = "Dokumente";
  o.path = "/Dokumente";
  return o;
}

}  // namespace vqtest
