#pragma once
// Messages: the banner with a close button, the failure line of a sheet's
// page, and the short-lived notice that slides in at the bottom of a window
// (with an optional action such as "Rückgängig").

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/hinweis.h"

class QLabel;
class QToolButton;

namespace vqkit {

class SessionModel;

// Plain text that wraps at word boundaries and, where a word is wider than
// the line, anywhere inside it: a long unbroken text never widens its
// parent. Its height follows the width it gets.
class UmbruchText : public QWidget {
  Q_OBJECT
 public:
  explicit UmbruchText(QString text, QWidget* eltern = nullptr);
  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int breite) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* ereignis) override;

 private:
  QString text_;
  mutable int gemesseneBreite_ = -1;
  mutable int gemesseneHoehe_ = 0;
};

class Banner : public QWidget {
  Q_OBJECT
 public:
  enum class Art { fehler, hinweis };
  Banner(const QString& text, Art art, QWidget* eltern = nullptr);
  Art art() const { return art_; }
  QString symbol() const;
  QColor farbe() const;  // of the symbol and the tinted background
  QToolButton* schliessenKnopf() const { return schliessen_; }

 signals:
  void geschlossen();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Art art_;
  QToolButton* schliessen_;
};

// A failure where the user acted, as one red line: the triangle and the
// text in the callout font. Like a banner it is read out when it appears;
// it also takes the focus, so Tab reaches it and a screen reader reads it
// again there.
class Fehlerzeile : public QWidget {
  Q_OBJECT
 public:
  explicit Fehlerzeile(const QString& text, QWidget* eltern = nullptr);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// The place of a page's failure line: each new text a new line (read out as
// it appears), no line without a text. The line keeps this place in the Tab
// order, however late it comes.
class FehlerAbschnitt : public QWidget {
  Q_OBJECT
 public:
  explicit FehlerAbschnitt(QWidget* eltern = nullptr);
  void zeigen(const std::optional<QString>& text);
  Fehlerzeile* zeile() const { return zeile_; }

 private:
  QPointer<Fehlerzeile> zeile_;
};

class HinweisKapsel : public QWidget {
  Q_OBJECT
 public:
  explicit HinweisKapsel(const Hinweis& hinweis, QWidget* eltern = nullptr);
  const Hinweis& hinweis() const { return hinweis_; }
  // The action button; none without both a title and an action.
  QToolButton* aktionKnopf() const { return aktion_; }

 signals:
  void schliessen();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Hinweis hinweis_;
  QToolButton* aktion_ = nullptr;
};

// Success feedback when a notice appears, none when it goes.
std::optional<Rueckmeldung::Art> hinweisRueckmeldung(const std::optional<Hinweis>& alt, const std::optional<Hinweis>& neu);

// How long a notice stays: 8 s with an action, 4 s without.
struct HinweisDauern {
  int mitAktionMs = 8000;
  int ohneAktionMs = 4000;
};

// Shows the session's notice over the bottom edge of `flaeche`. Each notice
// has its own timer (8 s with an action, 4 s without); when it fires, the
// notice is removed only if it is still the one shown, so a newer notice
// keeps its full time.
class HinweisUeberlagerung : public QObject {
  Q_OBJECT
 public:
  using Dauern = HinweisDauern;
  // `entfernen` is asked to drop the notice with that id if still shown.
  HinweisUeberlagerung(QWidget* flaeche, std::function<void(const QUuid&)> entfernen, Dauern dauern);
  HinweisUeberlagerung(QWidget* flaeche, std::function<void(const QUuid&)> entfernen);
  // A notice whose window content goes away is removed at once.
  ~HinweisUeberlagerung() override;

  // The notice to show now (nothing: hide).
  void zeigen(const std::optional<Hinweis>& hinweis);
  // Room at the bottom edge the notice keeps free (a page footer), asked
  // at every placement.
  void setUntenFrei(std::function<int()> unten) {
    untenFrei_ = std::move(unten);
    platzieren();
  }
  HinweisKapsel* kapsel() const { return kapsel_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void platzieren();
  QPointer<QWidget> flaeche_;
  std::function<void(const QUuid&)> entfernen_;
  Dauern dauern_;
  std::function<int()> untenFrei_;
  QPointer<HinweisKapsel> kapsel_;
  QHash<QUuid, QTimer*> uhren_;
};

// The notice overlay of a content area: follows the session's notice (and
// plays the feedback).
HinweisUeberlagerung* hinweisEinblenden(QWidget* flaeche, SessionModel* session,
                                        HinweisDauern dauern = HinweisDauern());

}  // namespace vqkit
