#pragma once
// The search state a page is tied to: the browser's text, aktiv and offen.

#include <QPointer>
#include <QString>

namespace vqkit {

class BrowserZustand;

struct SuchZustand {
  QPointer<BrowserZustand> browser;
  QString text() const;
  bool aktiv() const;
  bool offen() const;
  bool sucht() const;
};

}  // namespace vqkit
