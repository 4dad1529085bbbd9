#pragma once
// The registered domains, in <state>/domains.ini, one section per domain:
//
//   [vrn-0123456789abcdef]
//   displayName=VARNEL Quillbank
//
// Values are escaped (\\, \n, \r), so any display name survives. Every
// change is a locked read-modify-write and lands by rename, so app, host and
// command line can change it at the same time and a reader never sees half
// a file. A file that cannot be read counts as empty; sections whose name is
// not a valid domain identifier are skipped.

#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/types.h"

namespace fp::registry {

std::vector<Domain> domains();
std::optional<Domain> find(const std::string& identifier);
// Adds or replaces the domain. Throws std::system_error when the file
// cannot be written.
void put(const Domain& domain);
// True when the domain was registered. Throws std::system_error when the
// file cannot be written.
bool erase(const std::string& identifier);

// The text form, for tests of odd files.
std::vector<Domain> parse(const std::string& text);
std::string format(const std::vector<Domain>& domains);

}  // namespace fp::registry
