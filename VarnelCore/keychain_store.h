#pragma once
// The bearer token of each signed-in server, kept in the desktop's Secret
// Service: service = the keychain service name (a setting), account = the
// server base URL exactly as the caller gives it, value = the token.
//
// The operations block and may be called from any thread, also from threads
// without a Qt event loop and from processes without a QCoreApplication:
// every keychain job runs on one worker thread of this store. A process
// without a QCoreApplication gets one on that thread at the first keychain
// call, so a host that wants its own must create it before that call.
// There is no plain-text fallback: without a Secret Service saving fails.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace varnelcore {

// A failed keychain operation: a German sentence for the user, the
// keychain's status, and its own message as a detail.
class KeychainFehler : public std::exception {
 public:
  enum class Schritt { speichern, entfernen };
  // The status of a call the keychain did not answer in time (the store's
  // wait ran out, or the Secret Service's bus gave up waiting); the other
  // statuses are the keychain library's error codes.
  static constexpr int32_t kKeineAntwort = -1;

  KeychainFehler(int32_t status, std::string detail, Schritt schritt = Schritt::speichern);

  int32_t status() const noexcept { return status_; }
  // "Der Schlüsselbund hat die Anmeldung nicht gespeichert: " (a removal:
  // "… nicht entfernt: ") followed by one German sentence per status, e.g.
  // "Er hat nicht rechtzeitig geantwortet."; a status without a sentence
  // of its own gives "Er meldet einen Fehler (Status <n>)."
  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  // The keychain's own message (mostly English); for the log, not the user.
  const std::string& detail() const noexcept { return detail_; }

 private:
  int32_t status_;
  std::string description_;
  std::string detail_;
};

class KeychainStore {
 public:
  KeychainStore() = delete;

  // Stores or replaces the token of the account. Throws KeychainFehler.
  static void saveToken(const std::string& token, const std::string& account);
  // The stored token; nothing when there is none or the keychain fails.
  // A token found is read from the keychain again only after a change made
  // through this store, in any process of the user (a stand file beside the
  // shared settings says so); a change made past this store is seen from
  // the next change through it on.
  static std::optional<std::string> token(const std::string& account);
  // Removes the account's token; a missing item is no failure. The removal
  // counts as done only once the Secret Service holds no entry of the
  // account while its collection is open: a locked collection's removal is
  // a refused one. From the start of the call on, token() yields nothing
  // for the account in every process of the user, until the keychain has
  // removed it (also when it does so only after this call gave up waiting)
  // or a token is saved for it again. Throws KeychainFehler when the keychain refused the removal
  // or did not answer within the wait; the removal is then asked for again
  // while the process runs (after 1 s, then at doubling intervals up to
  // 15 s), until it is done, unless the keychain refused it (locked, or its
  // prompt turned down): that is asked again at the next start.
  static void deleteToken(const std::string& account);
  // Asks again for the removals that did not happen, in any process of the
  // user (an app or host that ended before the keychain answered): for
  // each account still marked signed out, as deleteToken's retries do.
  // Returns at once; the app and the file-manager host call it at start.
  static void entferneAbgemeldete();

  // How long a call waits for the keychain's answer (60 s unless set).
  static void setWartezeit(std::chrono::milliseconds wartezeit);
};

}  // namespace varnelcore
