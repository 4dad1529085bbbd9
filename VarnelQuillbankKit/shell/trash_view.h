#pragma once
// The section "Zuletzt gelöscht": deleted folders and files; a row's menu
// restores it, "Leeren" empties the trash after a confirmation.

#include "VarnelQuillbankKit/shell/listen_abschnitt.h"

class QAction;

namespace vqkit {

// The entries of a row's menu. Folder rows pass "folder" and their id, file
// rows "file" and theirs.
QList<MenueAktion> papierkorbMenue(bool ordner, qint64 id, std::function<void(QString, qint64)> wiederherstellen);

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
  QString zugangsText(int zeile) const override;
  std::optional<QString> fussText() const override;

 private:
  QAction* leeren_;
};

}  // namespace vqkit
