/*
 * Escapes an address byte by byte and appends it to a prefix that is taken over unescaped; the
 * QString form passes through UTF-8 to the same code, so both forms give the same key.
 */
#include "VarnelCore/settings_key.h"

namespace varnelcore {

std::string settingsKeyPart(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    switch (c) {
      // The escape sign is escaped too, so an address holding the text "%2F" becomes "%252F" and
      // can't meet a "/", which becomes "%2F".
      case '%': out += "%25"; break;
      case '/': out += "%2F"; break;
      case '\\': out += "%5C"; break;
      default: out += c;
    }
  }
  return out;
}

std::string addressKey(std::string_view prefix, std::string_view address) {
  std::string key(prefix);
  key += settingsKeyPart(address);
  return key;
}

QString qAddressKey(const QString& prefix, const QString& address) {
  const QByteArray p = prefix.toUtf8();
  const QByteArray a = address.toUtf8();
  return QString::fromStdString(addressKey(std::string_view(p.constData(), static_cast<size_t>(p.size())),
                                           std::string_view(a.constData(), static_cast<size_t>(a.size()))));
}

}  // namespace varnelcore
