#pragma once
// The folder browser: a stack of pages over the navigation path, with its
// own file-action controller around it. The state lives in BrowserZustand.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/browser/ort.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace vqkit {


class BrowserZustand;
class DateiBedienung;

class BrowserView : public QWidget {
  Q_OBJECT
 public:
  // Builds the pages for the favourites and the trash (the shell's
  // sections) under the browser's controller; without it those entries show
  // an empty page.
  using AbschnittFabrik = std::function<QWidget*(const Ort& ort, BrowserZustand* zustand, DateiHandlungen* handlungen)>;

  BrowserView(SessionModel* session, bool mitSpeicherorten, Pfad anfang, QWidget* eltern = nullptr);
  // The initial path the shell uses: the session's breadcrumb.
  static Pfad pfadAus(const SessionModel& session);

  BrowserZustand* zustand() const { return zustand_; }
  DateiBedienung* bedienung() const { return bedienung_; }
  QStackedWidget* stapel() const { return stapel_; }
  QLabel* titel() const { return titel_; }
  // The page on top of the stack.
  QWidget* oben() const;
  void setAbschnittFabrik(AbschnittFabrik fabrik) { fabrik_ = std::move(fabrik); }
  // The context menu of a page's folder or file, built on the browser's
  // controller (what a right click on it pops up).
  QMenu* kontextmenue(const SammelEintrag& eintrag);

 signals:
  // The account button of the storage locations was pressed.
  void kontoAngefragt();

 public slots:
  // Jumps to a folder (opened from another section); a jump asked for before
  // the browser is first shown runs when it is shown.
  void sprung(qint64 ordnerId);
  // Pops the top page (Alt+Left).
  void zurueck();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* seiteFuer(const Ort& ort);
  // The page's intents: open a folder or a file, show a context menu.
  void seiteAnschliessen(QWidget* seite);
  void oeffnen(const SammelEintrag& eintrag);
  void kontextmenueZeigen(const SammelEintrag& eintrag, const QPoint& global);
  void stapelAbgleichen();
  void kopfAbgleichen();

  QPointer<SessionModel> session_;
  BrowserZustand* zustand_;
  DateiBedienung* bedienung_;
  QStackedWidget* stapel_;
  QWidget* wurzel_ = nullptr;
  QToolButton* zurueckKnopf_ = nullptr;
  QLabel* titel_ = nullptr;
  QWidget* suchFeld_ = nullptr;
  QList<QPair<Ort, QWidget*>> seiten_;  // one per path entry, root excluded
  std::optional<qint64> sprungWartet_;
  bool gezeigt_ = false;
  AbschnittFabrik fabrik_;
};

}  // namespace vqkit
