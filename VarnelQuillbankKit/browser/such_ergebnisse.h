#pragma once
// The browser's search as the pages show it: the button that switches it
// on, the field, and the hits that replace a page's content while a text is
// entered.

#include <QAbstractListModel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

class QLabel;
class QListView;
class QStackedLayout;

namespace vqkit {

class BrowserZustand;

// The search state a page is tied to: the browser's text, aktiv and offen.
struct SuchZustand {
  QPointer<BrowserZustand> browser;
  QString text() const;
  bool aktiv() const;
  bool offen() const;
  bool sucht() const;
};

class SuchKnopf : public QToolButton {
  Q_OBJECT
 public:
  SuchKnopf(SuchZustand suche, QWidget* eltern = nullptr);
};

// The search field: shown while the search is on, focused while presented.
class SuchFeld : public QLineEdit {
  Q_OBJECT
 public:
  SuchFeld(SuchZustand suche, QWidget* eltern = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void abgleichen();
  SuchZustand suche_;
};

// The session's hits as rows.
class TrefferModel : public QAbstractListModel, public ZeilenQuelle {
  Q_OBJECT
 public:
  explicit TrefferModel(SessionModel* session, QObject* eltern = nullptr);
  int rowCount(const QModelIndex& eltern = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;
  const varnelcore::Folder* ordnerIn(int) const override { return nullptr; }
  const varnelcore::FileItem* dateiIn(int zeile) const override;

 private:
  QPointer<SessionModel> session_;
  Liste<varnelcore::FileItem> treffer_;
};

// What the results show over an empty list.
enum class TrefferLeer { nichts, keineTreffer, laedt };
TrefferLeer trefferLeer(qsizetype treffer, const std::optional<QString>& searchQuery,
                        const std::optional<QString>& beantwortet, const QString& begriff);
// The footer under the hits when the server counts more than it sent.
std::optional<QString> trefferFuss(qint64 gezeigt, qint64 gesamt);

class SuchErgebnisse : public QWidget {
  Q_OBJECT
 public:
  SuchErgebnisse(SessionModel* session, SuchZustand suche, QWidget* eltern = nullptr);
  QListView* liste() const { return liste_; }
  QLabel* leer() const { return leer_; }
  QLabel* fuss() const { return fuss_; }

 private:
  void abgleichen();
  QPointer<SessionModel> session_;
  SuchZustand suche_;
  TrefferModel* modell_;
  QListView* liste_;
  QLabel* leer_;
  QLabel* fuss_;
};

// A page's content, replaced by the hits while a search text is entered.
class MitSuche : public QWidget {
  Q_OBJECT
 public:
  MitSuche(SessionModel* session, SuchZustand suche, QWidget* inhalt, QWidget* eltern = nullptr);
  SuchErgebnisse* ergebnisse() const { return ergebnisse_; }

 private:
  QStackedLayout* stapel_;
  SuchErgebnisse* ergebnisse_;
};

}  // namespace vqkit
