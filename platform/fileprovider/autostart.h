#pragma once
// The entry that mounts the registered servers again when the user logs in:
// an XDG autostart entry running "quillbank-fileprovider serve-all", in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
//
// Registering a server writes it when there is none; removing the last
// registered server removes it again. An entry that is not exactly as
// written here (the user edited it, or disabled it with Hidden=true) is
// never changed or removed. Both steps hold a lock of their own and read the
// registry under it, so an add and a remove that cross leave the entry as
// the registry they end with needs it.

#include <filesystem>
#include <optional>
#include <string>

namespace fp::autostart {

// <$XDG_CONFIG_HOME, else ~/.config>/autostart/quillbank-fileprovider.desktop
std::filesystem::path entryFile();

// The entry's text for a host program (absolute path, or a name looked up
// on PATH).
std::string entryText(const std::string& program);

// After a domain was registered: writes the entry for the host program when
// the registry holds a domain and no entry exists. A German text when it
// could not be written.
std::optional<std::string> registered(const std::string& program);

// After a domain was removed: removes the entry when the registry is empty
// and the entry is ours, unchanged. A German text when it could not be
// removed.
std::optional<std::string> unregistered();

}  // namespace fp::autostart
