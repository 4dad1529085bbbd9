#pragma once
// The quick preview of a local file. Pictures and text (its first MiB) show
// in a window of the app; other types on an allow list (PDF, office
// documents, audio, video, archives) open in the desktop's default
// application, and only those and harmless pictures and text get "Öffnen".
// Every other type shows its name and size only: nothing that can run code
// (executables, scripts, installers, shortcuts, packages) is handed on.

#include <QDialog>
#include <QString>

namespace vq::vorschau {

enum class Art { bild, text, extern_, nurName };

// How a file is previewed, by its content type (read from the file).
Art artFuer(const QString& pfad);
// Whether handing the file to the default application could run code.
bool koennteAusfuehren(const QString& pfad);
// Whether the file may go to the default application: its type by content
// and by name are both on the allow list, and it cannot run.
bool darfWeitergeben(const QString& pfad);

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
