#pragma once
// Trimming of texts from the user. Names lose every kind of white space at
// both ends (blanks, tabs, line breaks and the Unicode spaces such as
// U+00A0, U+2003 and U+3000, as the core trims them); a search loses only
// spaces and tabs and keeps its line breaks (the server searches them).

#include <QByteArray>
#include <QString>
#include <string_view>

#include "varnel-login-client/include/varnel_login_client/unicode_space.h"

namespace vqkit {

enum class Trimmen { leerzeichenTabs, mitZeilenumbruechen };

inline QString trimme(const QString& text, Trimmen art) {
  if (art == Trimmen::mitZeilenumbruechen) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view rest = vq::login::unicode::trim_space(std::string_view(utf8.constData(), utf8.size()));
    return QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
  }
  auto weg = [](QChar z) { return z == u' ' || z == u'\t'; };
  qsizetype anfang = 0;
  qsizetype ende = text.size();
  while (anfang < ende && weg(text[anfang])) ++anfang;
  while (ende > anfang && weg(text[ende - 1])) --ende;
  return text.mid(anfang, ende - anfang);
}

}  // namespace vqkit
