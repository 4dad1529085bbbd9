#pragma once
// The section views of the main window other than the folder browser and
// the folder tree: favourites, recent, shared with me (over the grouped
// collection), shared by me, signed-in devices and trash (plain lists).
// Each loads its list when shown and on refresh; what a row says, what its
// menu offers and when the empty state shows are pure functions below.

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/basis/sammlung.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/session/liste.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"

class QLabel;
class QListView;
#include <QMessageBox>
class QMenu;
class QAction;

namespace vqkit {

class SessionModel;
class DateiHandlungen;
class DateiSammlung;
class SessionThumbnailAbruf;
class ThumbnailLader;

// ---- pure parts ----

// An entry of a row's context menu.
struct MenueAktion {
  QString titel;
  QString symbol;
  bool destruktiv = false;
  std::function<void()> ausfuehren;
};
// Builds the menu (for the popup; tests use the list itself).
QMenu* menueAus(const QList<MenueAktion>& aktionen, QWidget* eltern);

// The entries of a row's menu, one function per view.
QList<MenueAktion> vonMirGeteiltMenue(const varnelcore::SharedEntry& e, std::function<void(varnelcore::Share)> widerrufen);
QList<MenueAktion> geraeteMenue(const varnelcore::AuthToken& t, std::function<void(varnelcore::AuthToken)> abmelden);
// Folder rows pass "folder" and their id, file rows "file" and theirs.
QList<MenueAktion> papierkorbMenue(bool ordner, qint64 id, std::function<void(QString, qint64)> wiederherstellen);

// ---- views ----

// The system's empty state: symbol, title and an optional description.
class LeerZustand : public QWidget {
  Q_OBJECT
 public:
  LeerZustand(const QString& titel, const QString& symbol, const QString& beschreibung, QWidget* eltern);
  QString titel() const { return titel_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString titel_, symbol_, beschreibung_;
};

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

// A plain list whose rows a function paints; a footer and an empty state.
class ListenAbschnitt : public QWidget {
  Q_OBJECT
 public:
  QListView* liste() const { return liste_; }
  QLabel* fuss() const { return fuss_; }
  LeerZustand* leerZustand() const { return leer_; }
  // The menu a row offers (tests call it instead of a popup).
  virtual QList<MenueAktion> menue(int zeile) = 0;
  virtual int zeilen() const = 0;
  virtual void laden() = 0;
  // The confirmation open now, if any.
  QMessageBox* bestaetigung() const { return frage_; }

 protected:
  ListenAbschnitt(SessionModel* session, LeerZustand* leer, QWidget* eltern);
  virtual void zeichne(QPainter& p, const QRect& rahmen, int zeile) = 0;
  virtual int zeilenHoehe() const;
  virtual bool leer() const = 0;
  // The full texts of a row, for its tooltip (rows show one elided line).
  virtual QString tooltip(int zeile) const = 0;
  virtual std::optional<QString> fussText() const = 0;
  // Call on every change of the list (resets the rows).
  void neuZeigen();
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // Asks with "Abbrechen" as default; `ja` runs on the destructive button.
  void fragen(const QString& titel, const QString& nachricht, const QString& knopf, std::function<void()> ja,
              std::function<void()> ende);

  SessionModel* session_;
  QListView* liste_;
  QLabel* fuss_;
  LeerZustand* leer_;
  QPointer<QMessageBox> frage_;

 private:
  class Modell;
  class Delegat;
  Modell* modell_;
};

class SharedByMeView : public ListenAbschnitt {
  Q_OBJECT
 public:
  explicit SharedByMeView(SessionModel* s, QWidget* eltern = nullptr);
  ~SharedByMeView() override;
  QList<MenueAktion> menue(int zeile) override;
  int zeilen() const override;
  void laden() override;
  const std::optional<varnelcore::Share>& zuWiderrufen() const { return zuWiderrufen_; }

 protected:
  void zeichne(QPainter& p, const QRect& rahmen, int zeile) override;
  bool leer() const override;
  QString tooltip(int zeile) const override;
  std::optional<QString> fussText() const override { return std::nullopt; }

 private:
  std::optional<varnelcore::Share> zuWiderrufen_;
  // The thumbnails of shared files (the loader goes before its source).
  std::unique_ptr<SessionThumbnailAbruf> abruf_;
  std::unique_ptr<ThumbnailLader> lader_;
};

class SessionsView : public ListenAbschnitt {
  Q_OBJECT
 public:
  explicit SessionsView(SessionModel* s, QWidget* eltern = nullptr);
  QList<MenueAktion> menue(int zeile) override;
  int zeilen() const override;
  void laden() override;
  const std::optional<varnelcore::AuthToken>& zuWiderrufen() const { return zuWiderrufen_; }

 protected:
  void zeichne(QPainter& p, const QRect& rahmen, int zeile) override;
  int zeilenHoehe() const override;
  bool leer() const override;
  QString tooltip(int zeile) const override;
  std::optional<QString> fussText() const override;

 private:
  std::optional<varnelcore::AuthToken> zuWiderrufen_;
};

class TrashView : public ListenAbschnitt {
  Q_OBJECT
 public:
  explicit TrashView(SessionModel* s, QWidget* eltern = nullptr);
  QList<MenueAktion> menue(int zeile) override;
  int zeilen() const override;
  void laden() override;
  QAction* leerenAktion() const { return leeren_; }
  void leerenFragen();

 protected:
  void zeichne(QPainter& p, const QRect& rahmen, int zeile) override;
  bool leer() const override;
  QString tooltip(int zeile) const override;
  std::optional<QString> fussText() const override;

 private:
  QAction* leeren_;
};

}  // namespace vqkit
