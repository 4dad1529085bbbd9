#pragma once
// Trimming of texts from the user. Names lose spaces, tabs and line breaks
// at both ends; a search keeps its line breaks (the server searches them).

#include <QString>

namespace vqkit {

enum class Trimmen { leerzeichenTabs, mitZeilenumbruechen };

inline QString trimme(const QString& text, Trimmen art) {
  auto weg = [art](QChar z) {
    if (z == u' ' || z == u'\t') return true;
    return art == Trimmen::mitZeilenumbruechen && (z == u'\n' || z == u'\r');
  };
  qsizetype anfang = 0;
  qsizetype ende = text.size();
  while (anfang < ende && weg(text[anfang])) ++anfang;
  while (ende > anfang && weg(text[ende - 1])) --ende;
  return text.mid(anfang, ende - anfang);
}

}  // namespace vqkit
