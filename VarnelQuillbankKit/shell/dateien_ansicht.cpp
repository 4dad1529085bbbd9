#include "VarnelQuillbankKit/shell/dateien_ansicht.h"

#include <QPointer>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/session/session_model.h"
#include "VarnelQuillbankKit/shell/abschnitte.h"
#include "VarnelQuillbankKit/shell/app_section.h"

namespace vqkit {

QWidget* dateienAnsicht(SessionModel* session, std::optional<qint64> sprung, std::function<void()> sprungGenommen,
                        QWidget* eltern) {
  // Starts at the folder the session has open; coming back to the section
  // shows it again.
  auto* browser = new BrowserView(session, false, BrowserView::pfadAus(*session), eltern);
  browser->setObjectName(rohwert(AppSection::dateien));
  QPointer<BrowserView> b(browser);
  browser->setAbschnittFabrik([session, b](const Ort& ort, BrowserZustand*) -> QWidget* {
    if (ort.art == Ort::Art::favoriten)
      return new FavoritesView(session, [b](qint64 id) {
        if (b) b->sprung(id);
      });
    if (ort.art == Ort::Art::papierkorb) return new TrashView(session);
    return nullptr;
  });
  if (sprung) {
    browser->sprung(*sprung);  // runs when the browser is first shown
    if (sprungGenommen) sprungGenommen();
  }
  return browser;
}

}  // namespace vqkit
