#pragma once
// The quick preview of a local file. Pictures and text (its first MiB) show
// in a window of the app with "Öffnen"; other types open in the desktop's
// default application. Nothing that can run code is ever handed on:
// executables, scripts and desktop entries show as text or as name and icon.

#include <QDialog>
#include <QString>

namespace vq::vorschau {

enum class Art { bild, text, extern_, nurName };

// How a file is previewed, by its content type (read from the file).
Art artFuer(const QString& pfad);
// Whether handing the file to the default application could run code.
bool koennteAusfuehren(const QString& pfad);

// The most of a text file the preview reads.
constexpr qint64 kTextGrenze = 1 << 20;

class VorschauDialog : public QDialog {
  Q_OBJECT
 public:
  VorschauDialog(const QString& pfad, Art art, QWidget* eltern = nullptr);
  const QString& pfad() const { return pfad_; }

 private:
  QString pfad_;
};

// Shows the preview: a dialog opened with open() (returned; it deletes itself
// on close), or nothing when the file went to the default application.
VorschauDialog* zeigen(const QString& pfad, QWidget* eltern);

}  // namespace vq::vorschau
