#pragma once
// The presentation of a file by its kind: symbol, colour and German label,
// chosen from the MIME type and the name's extension by a fixed table.

#include <QColor>
#include <QString>

#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {

struct Dateityp {
  enum class Farbe { rot, gruen, lila, pink, tabelle, orange, blau, braun, grau };

  QString symbol;       // a Symbol name
  Farbe farbe = Farbe::grau;
  QString bezeichnung;  // "PDF-Dokument", "Bild", …

  // The colour for the current light or dark scheme.
  QColor farbWert() const;
  QColor farbWert(bool dunkel) const;

  friend bool operator==(const Dateityp&, const Dateityp&) = default;
};

// First matching row of the table wins; never fails.
Dateityp dateityp(const QString& mime, const QString& name);

// The extension of the name's last path component in its own case: the text
// after the last "."; empty without a "." or when the only "." leads the name.
QString endungVon(const QString& name);

}  // namespace vqkit
