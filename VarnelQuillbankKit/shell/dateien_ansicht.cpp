#include "VarnelQuillbankKit/shell/dateien_ansicht.h"

#include <QPointer>
#include <memory>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"
#include "VarnelQuillbankKit/shell/konto_blatt.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"

namespace vqkit {

QWidget* dateienAnsicht(SessionModel* session, std::optional<qint64> sprung, std::function<void()> sprungGenommen,
                        QWidget* eltern) {
  // Starts at the folder the session has open; coming back to the section
  // shows it again.
  auto* browser = new BrowserView(session, false, BrowserView::pfadAus(*session), eltern);
  browser->setObjectName(rohwert(AppSection::dateien));
  QPointer<BrowserView> b(browser);
  browser->setAbschnittFabrik([session, b](const Ort& ort, BrowserZustand*, DateiHandlungen* h) -> QWidget* {
    if (ort.art == Ort::Art::favoriten)
      return new FavoritesView(session, h, [b](qint64 id) {
        if (b) b->sprung(id);
      });
    if (ort.art == Ort::Art::papierkorb) return new TrashView(session);
    return nullptr;
  });
  // The account sheet, once at a time.
  auto konto = std::make_shared<QPointer<KontoBlatt>>();
  QObject::connect(browser, &BrowserView::kontoAngefragt, browser, [session, browser, konto] {
    if (*konto) return;
    auto* blatt = new KontoBlatt(session, browser);
    blatt->setAttribute(Qt::WA_DeleteOnClose);
    *konto = blatt;
    blatt->open();
  });
  if (sprung) {
    browser->sprung(*sprung);  // runs when the browser is first shown
    if (sprungGenommen) sprungGenommen();
  }
  return browser;
}

}  // namespace vqkit
