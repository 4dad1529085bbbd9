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

#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/browser/ordner_auswahl.h"
#include "VarnelQuillbankKit/model/browser/ordner_seite_inhalt.h"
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
class DateiHandlungen;

// Paints the list rows of a folder page from the model's records.
class OrdnerZeilenDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QPointer<OrdnerAuswahl> auswahl;
  BildQuelle* bilder = nullptr;
  QPointer<DateiHandlungen> handlungen;  // running transfers show as rings
  // Whether the row with the keyboard's focus shows it (in a list that draws
  // no focus ring of its own).
  bool fokusRing = false;
};

// Paints the tiles of a folder page.
class KachelDelegate : public QStyledItemDelegate {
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
  QPointer<DateiHandlungen> handlungen;  // running transfers show as rings
};

class OrdnerSeite : public QWidget {
  Q_OBJECT
 public:
  // ziel: the folder (none: the storage root). zustand: the browser's state,
  // which the page reports its visibility to. handlungen: the controller of
  // the browsing area, whose transfers the rows show and whose file mover
  // the selection bar asks for. Opening a row and its context menu go to the
  // owner as intents.
  OrdnerSeite(SessionModel* session, std::optional<OrdnerZiel> ziel, BrowserZustand* zustand,
              DateiHandlungen* handlungen, QWidget* eltern = nullptr);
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
  // A click on a row: toggles it while selecting, else asks to open it.
  void aktivieren(const QModelIndex& index);
  // The folder or file of a row.
  std::optional<SammelEintrag> eintragIn(const QModelIndex& index) const;

 signals:
  void titelGeaendert();
  // A row or a search hit to open; a context menu asked for on one (never
  // while selecting).
  void aktiviert(const vqkit::SammelEintrag& eintrag);
  void kontextmenueAngefragt(const vqkit::SammelEintrag& eintrag, const QPoint& global);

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
  QPointer<DateiHandlungen> handlungen_;
  OrdnerInhaltModel* modell_;
  OrdnerAuswahl* auswahl_;
  SessionThumbnailAbruf* abruf_ = nullptr;
  ThumbnailLader* lader_ = nullptr;
  ZeilenView* ansicht_;
  OrdnerZeilenDelegate* zeilen_;
  KachelDelegate* kacheln_;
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
