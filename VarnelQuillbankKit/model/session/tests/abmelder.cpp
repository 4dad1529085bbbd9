// Signs the account given as its argument out of the keychain, as the app
// does at sign-out, waits a second at most for the keychain's answer and
// ends at once: an app quit while the keychain does not answer (service
// and shared folder from the environment). Exit status 0 when the removal
// did not happen within the wait, 1 when it did.
#include <chrono>
#include <cstdlib>

#include "VarnelCore/keychain_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  varnelcore::KeychainStore::setWartezeit(std::chrono::seconds(1));
  try {
    varnelcore::KeychainStore::deleteToken(argv[1]);
  } catch (const varnelcore::KeychainFehler&) {
    std::_Exit(0);
  }
  std::_Exit(1);
}
