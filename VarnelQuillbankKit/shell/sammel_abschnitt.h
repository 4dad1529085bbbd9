#pragma once
// The sections over the grouped collection: favourites, recent and shared
// with me. Each loads its list when shown, on refresh and after every
// operation.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "VarnelQuillbankKit/model/basis/sammel_model.h"

class QMenu;

namespace vqkit {

class SessionModel;
class DateiHandlungen;
class DateiSammlung;
class LeerZustand;
class SessionThumbnailAbruf;
class ThumbnailLader;

// A section over the grouped collection (favourites, recent, shared with me).
// It answers the collection's intents: a folder opens through oeffneOrdner,
// a file in the preview of `handlungen`, the area's controller, which also
// acts on the entries' context menus.
class SammelAbschnitt : public QWidget {
  Q_OBJECT
 public:
  enum class Art { favoriten, zuletzt, geteilt };
  SammelAbschnitt(Art art, SessionModel* session, DateiHandlungen* handlungen, std::function<void(qint64)> oeffneOrdner,
                  QWidget* eltern = nullptr);
  ~SammelAbschnitt() override;
  DateiSammlung* sammlung() const { return sammlung_; }
  LeerZustand* leerZustand() const { return leer_; }
  void laden();
  // The context menu of an entry (what a right click on it pops up): a
  // file's offers "Im umschließenden Ordner anzeigen", a folder's the folder
  // actions.
  QMenu* kontextmenue(const SammelEintrag& eintrag);

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void uebernehmen();
  void oeffnen(const SammelEintrag& eintrag);
  Art art_;
  SessionModel* session_;
  QPointer<DateiHandlungen> handlungen_;
  std::function<void(qint64)> oeffneOrdnerFn_;
  DateiSammlung* sammlung_;
  LeerZustand* leer_;
  // The thumbnails of the shown files (the loader goes before its source).
  std::unique_ptr<SessionThumbnailAbruf> abruf_;
  std::unique_ptr<ThumbnailLader> lader_;
};

class FavoritesView : public SammelAbschnitt {
  Q_OBJECT
 public:
  FavoritesView(SessionModel* s, DateiHandlungen* h, std::function<void(qint64)> openFolder, QWidget* eltern = nullptr)
      : SammelAbschnitt(Art::favoriten, s, h, std::move(openFolder), eltern) {}
};
class RecentView : public SammelAbschnitt {
  Q_OBJECT
 public:
  RecentView(SessionModel* s, DateiHandlungen* h, std::function<void(qint64)> oeffneOrdner, QWidget* eltern = nullptr)
      : SammelAbschnitt(Art::zuletzt, s, h, std::move(oeffneOrdner), eltern) {}
};
class SharedView : public SammelAbschnitt {
  Q_OBJECT
 public:
  SharedView(SessionModel* s, DateiHandlungen* h, std::function<void(qint64)> oeffneOrdner, QWidget* eltern = nullptr)
      : SammelAbschnitt(Art::geteilt, s, h, std::move(oeffneOrdner), eltern) {}
};

}  // namespace vqkit
