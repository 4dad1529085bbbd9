#pragma once
// Text that comes from outside (the server, another user, the file system:
// names of files, folders, people, devices, tags, the company) shown in
// widgets: always as plain text, never as markup, and never wider than the
// place it gets.

#include <QLabel>
#include <QString>

#include "VarnelQuillbankKit/model/basis/zitat.h"

namespace vqkit {

// A one-line label for text from outside: plain text, control characters
// as blanks, cut with "…" to the width it gets. Its size never follows a
// long text: the window around it does not grow. text() is the whole text.
class FremdText : public QLabel {
 public:
  explicit FremdText(QWidget* eltern = nullptr, Qt::TextElideMode modus = Qt::ElideMiddle);
  explicit FremdText(const QString& text, QWidget* eltern = nullptr, Qt::TextElideMode modus = Qt::ElideMiddle);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString gezeigt(int breite) const;
  Qt::TextElideMode modus_;
};

// Makes an existing label safe for text from outside: plain text, and its
// minimum width no longer that of the text (a long text is cut off).
void nurText(QLabel* label);

}  // namespace vqkit
