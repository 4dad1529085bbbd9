#pragma once
// The file-provider domain of a server: its identifier is derived from the
// server address alone, so the app, the file-provider host and its command
// line all compute the same one without storing it. Needs Qt Core only.

#include <QString>
#include <string>

namespace vqkit {

// A server address with leading and trailing space separators (Unicode
// category Zs) and tabs removed; line breaks stay. Every key and identifier
// derived from an address uses this form.
QString adresseGetrimmt(const QString& adresse);

// "vrn-" and the first 8 bytes of the SHA-256 of the UTF-8 text as 16
// lowercase hex digits. Takes the trimmed address; does not trim again.
QString domainKennung(const QString& getrimmteAdresse);

// For command lines: trims the address first; empty when nothing is left.
std::string domainKennungFuerAdresse(const std::string& adresse);

}  // namespace vqkit
