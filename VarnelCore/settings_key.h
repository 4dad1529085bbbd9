#pragma once
// Settings keys that end in a server address.
//
// QSettings reads "/" and "\" in a key as group separators and folds repeated
// separators, so "https://a/" and "https:/a" would land on the same entry.
// Every key that carries an address is built here: the address is escaped
// ("%" -> "%25", "/" -> "%2F", "\" -> "%5C"), which keeps distinct addresses
// distinct and leaves no separator in the key.

#include <QString>
#include <string>
#include <string_view>

namespace varnelcore {

// The escaped form of an address, safe as (part of) a QSettings key.
std::string settingsKeyPart(std::string_view address);

// prefix followed by the escaped address, e.g. addressKey("varnel.quillbank.liveMarke.", url).
std::string addressKey(std::string_view prefix, std::string_view address);
QString qAddressKey(const QString& prefix, const QString& address);

}  // namespace varnelcore
