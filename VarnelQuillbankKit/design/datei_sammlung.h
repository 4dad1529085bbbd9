#pragma once
// The grouped collection view of the sections (favourites, recent, shared):
// a search field, a "Mehr" menu that switches between tiles and list (one
// setting shared with the folder page), the groups as one flat model in a
// list view painted by one delegate, and a footer with the count. It opens
// nothing itself: a click or a context menu on an entry is reported to the
// owner, who decides.

#include <QListView>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/session/ansicht_einstellung.h"

class QLineEdit;
class QToolButton;
class QAction;

namespace vqkit {

class BildQuelle;
class DateiHandlungen;

class SammelView;

class SammelDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SammelDelegate(SammelModel* modell, SammelView* ansicht);
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  std::optional<QString> fussZusatz;
  BildQuelle* bilder = nullptr;
  QPointer<DateiHandlungen> handlungen;
  bool breit = true;  // regular width: tiles show the time of older dates too

  // Tile geometry of the current width.
  double feld() const;
  double zellenBreite(double breite) const;
  int spalteBei(double x, double breite) const;
  // Forgets the row heights (after a change of the text size).
  void hoehenVergessen() { hoehen_.reset(); }

 private:
  struct Hoehen {
    int ueberschriftListe, ueberschriftKacheln, eintrag, streifen, fussListe, fussKacheln;
  };
  const Hoehen& hoehen() const;
  mutable std::optional<Hoehen> hoehen_;
  SammelModel* modell_;
  SammelView* ansicht_;
};

// Each tile of a strip is a place of its own: the arrow keys move through
// the tiles (left and right along a strip and on to the next, up and down
// between strips in the same column), and screen readers read each tile.
class SammelView : public ZeilenView {
  Q_OBJECT
 public:
  explicit SammelView(SammelModel* modell, QWidget* eltern = nullptr);
  SammelDelegate* delegat() const { return delegat_; }
  SammelModel* modell() const { return modell_; }
  // The entry under a point of the viewport (tiles hit-tested by x).
  const SammelEintrag* eintragBei(const QPoint& p) const;
  // The entry of the current place (a list row or a tile).
  const SammelEintrag* aktuellerEintrag() const;
  void setKacheln(bool kacheln);
  bool kacheln() const { return kacheln_; }

  int plaetze(int zeile) const override;
  QRect platzRechteck(int zeile, int spalte) const override;
  QString platzText(int zeile, int spalte) const override;
  QAccessible::Role platzRolle(int zeile) const override;
  int aktuelleSpalte() const override;
  void platzWaehlen(int zeile, int spalte) override;

 signals:
  // An entry was clicked or opened with the keyboard; a context menu was
  // asked for on one.
  void aktiviert(const vqkit::SammelEintrag& eintrag);
  void kontextmenueAngefragt(const vqkit::SammelEintrag& eintrag, const QPoint& global);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void spaltenAnpassen();
  // Moves along the tiles by one (-1 or +1), across strips and groups.
  void kachelSchritt(int richtung);
  SammelModel* modell_;
  SammelDelegate* delegat_;
  bool kacheln_ = true;
  int spalte_ = 0;  // the current tile within the current strip
};

class DateiSammlung : public QWidget {
  Q_OBJECT
 public:
  DateiSammlung(QList<SammelGruppe> gruppen, std::optional<QString> fussZusatz = std::nullopt, QWidget* kopf = nullptr,
                std::function<void()> neuLaden = {}, QWidget* eltern = nullptr);

  void setGruppen(QList<SammelGruppe> gruppen);
  QList<SammelGruppe> gefilterteGruppen() const { return modell_->gefilterteGruppen(); }
  void setBildQuelle(BildQuelle* quelle);
  // The controller whose running transfers the entries show as rings.
  void setHandlungen(DateiHandlungen* handlungen);

  QLineEdit* suchFeld() const { return suche_; }
  QToolButton* mehrKnopf() const { return mehr_; }
  QAction* symboleAktion() const { return symbole_; }
  QAction* listeAktion() const { return liste_; }
  QAction* neuLadenAktion() const { return neuLaden_; }
  SammelView* ansicht() const { return ansicht_; }
  SammelModel* modell() const { return modell_; }

 signals:
  // The view's intents, passed on: an entry to open, a menu to show.
  void aktiviert(const vqkit::SammelEintrag& eintrag);
  void kontextmenueAngefragt(const vqkit::SammelEintrag& eintrag, const QPoint& global);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ansichtUebernehmen();

  std::function<void()> neuLadenFn_;
  SammelModel* modell_;
  SammelView* ansicht_;
  QLineEdit* suche_;
  QToolButton* mehr_;
  QAction* symbole_;
  QAction* liste_;
  QAction* neuLaden_;
};

}  // namespace vqkit
