// Reads the token of the account given as its argument through the keychain
// store, as the file-manager host does before every server step (service
// and shared folder from the environment): exit status 0 when it gets one,
// 1 when it gets none.
#include "VarnelCore/keychain_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return varnelcore::KeychainStore::token(argv[1]) ? 0 : 1;
}
