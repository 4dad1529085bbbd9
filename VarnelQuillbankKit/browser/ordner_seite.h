#pragma once
// The page of one folder in the browser's stack: its folders and files from
// the session's listing, as tiles or rows, with the "Mehr" menu, the
// selection mode and its bar, and the adding of content.

#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/model/browser/ort.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

class QLabel;
class QStackedLayout;
class QToolButton;
class QMenu;
class QActionGroup;

namespace vqkit {

class OrdnerInhaltModel;
class BrowserZustand;
class BildQuelle;
class ThumbnailLader;
class SessionThumbnailAbruf;
class MitSuche;
class OrdnerHinzufuegen;
class StandZeile;

// What the page shows, the first rule that applies.
enum class SeitenInhalt { suche, laden, nichtGeladen, leer, liste, kacheln };
SeitenInhalt seitenInhalt(bool sucht, bool geladen, bool busy, bool istLeer, bool stand, bool fehler, bool liste);
// "1 Objekt", "5 Objekte".
QString objektText(qsizetype n);
// The footer: the count, and when the listing stopped at its limit, that
// the folder holds more than is shown.
QString fussText(qsizetype n, bool gekuerzt);
// The page title: "<n> ausgewählt" while selecting, else the folder's name
// (the root's name for id 0).
QString seitenTitel(bool selecting, qsizetype ausgewaehlt, const std::optional<OrdnerZiel>& ziel, const QString& wurzel);
// The sort a menu entry asks for, from the current one.
std::pair<SessionModel::Sortierung, bool> sortierungNach(SessionModel::Sortierung aktuell, bool aufsteigend,
                                                         SessionModel::Sortierung gewaehlt);
// The sort keys the menu offers, with their titles.
const std::vector<std::pair<SessionModel::Sortierung, QString>>& sortierEintraege();

// The page's selection: whether the mode is on and what it holds.
class OrdnerAuswahl : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool selecting READ selecting NOTIFY geaendert)
 public:
  using QObject::QObject;
  bool selecting() const { return selecting_; }
  const QSet<SessionModel::Auswahl>& selected() const { return selected_; }
  bool enthaelt(bool istOrdner, qint64 id) const { return selected_.contains({istOrdner, id}); }
  std::vector<SessionModel::Auswahl> liste() const { return {selected_.begin(), selected_.end()}; }
  void beginnen();
  void umschalten(bool istOrdner, qint64 id);
  void beenden();

 signals:
  void geaendert();

 private:
  bool selecting_ = false;
  QSet<SessionModel::Auswahl> selected_;
};

// Reports the height of a widget (the view's viewport) whenever it changes;
// it adds no layout pass of its own.
class SichthoeheMessen : public QObject {
  Q_OBJECT
 public:
  explicit SichthoeheMessen(QWidget* ziel);
  int hoehe() const { return hoehe_; }

 signals:
  void hoeheGeaendert(int hoehe);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  int hoehe_ = 0;
};

// Paints the list rows of a folder page from the model's records.
class OrdnerZeilenDelegat : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QPointer<OrdnerAuswahl> auswahl;
  BildQuelle* bilder = nullptr;
};

// Paints the tiles of a folder page.
class KachelDelegat : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The edge of the picture field: 84 scaled, at most 151.2.
  static double feld();
  static double spaltenBreite();
  QSize zelle() const;
  QPointer<OrdnerAuswahl> auswahl;
  BildQuelle* bilder = nullptr;
};

class OrdnerSeite : public QWidget {
  Q_OBJECT
 public:
  // ziel: the folder (none: the storage root). zustand: the browser's state,
  // which the page reports its visibility to and pushes folders onto.
  OrdnerSeite(SessionModel* session, std::optional<OrdnerZiel> ziel, BrowserZustand* zustand,
              QWidget* eltern = nullptr);
  ~OrdnerSeite() override;

  const std::optional<OrdnerZiel>& ziel() const { return ziel_; }
  qint64 ordnerId() const { return ziel_ ? ziel_->id : 0; }
  OrdnerInhaltModel* modell() const { return modell_; }
  QListView* ansicht() const { return ansicht_; }
  OrdnerAuswahl* auswahl() const { return auswahl_; }
  bool auswahlModus() const;
  QString titel() const;
  SeitenInhalt inhalt() const { return inhalt_; }
  QMenu* mehrMenue() const { return mehr_; }
  QWidget* auswahlLeiste() const { return auswahlLeiste_; }
  QLabel* fuss() const { return fuss_; }
  StandZeile* standZeile() const { return stand_; }
  // The skeleton shown while the folder loads (list or tiles).
  QWidget* platzhalter() const;
  OrdnerHinzufuegen* hinzufuegen() const { return hinzufuegen_; }

  // Reloads this page's folder (refresh and "Erneut versuchen").
  void ordnerNeuLaden();
  // Opens a row: pushes a folder, opens a file, or toggles it while selecting.
  void aktiviert(const QModelIndex& index);
  // The context menu of a row (none while selecting).
  QMenu* kontextmenue(const QModelIndex& index);

 signals:
  void titelGeaendert();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void abgleichen();
  void ansichtAbgleichen();
  void mehrAbgleichen();
  void fussAbgleichen();
  QWidget* baueLeerSeite(const QString& titel, const QString& symbol, const QString& text, QLabel** titelLabel);
  void baueMehr();
  void baueAuswahlLeiste();

  QPointer<SessionModel> session_;
  std::optional<OrdnerZiel> ziel_;
  QPointer<BrowserZustand> zustand_;
  OrdnerInhaltModel* modell_;
  OrdnerAuswahl* auswahl_;
  SessionThumbnailAbruf* abruf_ = nullptr;
  ThumbnailLader* lader_ = nullptr;
  QListView* ansicht_;
  OrdnerZeilenDelegat* zeilen_;
  KachelDelegat* kacheln_;
  QStackedLayout* stapel_ = nullptr;
  QWidget* inhaltSeite_ = nullptr;
  QStackedLayout* platzhalter_ = nullptr;  // list and tile skeletons
  QWidget* platzhalterListe_ = nullptr;
  QWidget* platzhalterRaster_ = nullptr;
  QWidget* nichtGeladen_ = nullptr;
  QWidget* leer_ = nullptr;
  QLabel* leerTitel_ = nullptr;
  QLabel* fuss_ = nullptr;
  StandZeile* stand_ = nullptr;
  QLabel* arbeitet_ = nullptr;
  QTimer* arbeitetTakt_ = nullptr;
  QToolButton* mehrKnopf_ = nullptr;
  QMenu* mehr_ = nullptr;
  QAction* hinzufuegenMenue_ = nullptr;
  QAction* neuerOrdner_ = nullptr;
  QAction* auswaehlen_ = nullptr;
  QAction* symbole_ = nullptr;
  QAction* listeAktion_ = nullptr;
  QList<QAction*> sortAktionen_;
  QWidget* auswahlLeiste_ = nullptr;
  QList<QToolButton*> auswahlKnoepfe_;
  OrdnerHinzufuegen* hinzufuegen_ = nullptr;
  MitSuche* mitSuche_ = nullptr;
  SeitenInhalt inhalt_ = SeitenInhalt::laden;
};

}  // namespace vqkit
