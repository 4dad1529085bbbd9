#pragma once
// Shared buttons and the page-header modifier.

#include <QPushButton>

namespace vqkit {

// Space around the main button's label: 4 above and below; 8 left and right,
// none when the button takes the full width.
QMargins hauptknopfAbstand(bool breit);

// The main button: filled with the accent, label in the headline style in
// the accent's text colour; `breit` makes it take all the width offered.
class Hauptknopf : public QPushButton {
  Q_OBJECT
 public:
  Hauptknopf(const QString& text, bool breit, QWidget* eltern = nullptr);
  bool breit() const { return breit_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool breit_;
};

// A destructive button: the title with a symbol, in the standard red. It
// runs its action directly; asking first is the caller's business.
class LoeschKnopf : public QPushButton {
  Q_OBJECT
 public:
  LoeschKnopf(const QString& titel, const QString& symbol, QWidget* eltern = nullptr);
};

// The page header has nothing to do on this platform; pages apply it so the
// place exists.
template <class W>
W* seitenKopf(W* inhalt, bool /*gross*/ = false) {
  return inhalt;
}

}  // namespace vqkit
