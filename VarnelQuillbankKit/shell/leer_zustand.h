#pragma once
// The system's empty state of a section: symbol, title and an optional
// description, centred over the section's list.

#include <QString>
#include <QWidget>

namespace vqkit {

class LeerZustand : public QWidget {
  Q_OBJECT
 public:
  LeerZustand(const QString& titel, const QString& symbol, const QString& beschreibung, QWidget* eltern);
  QString titel() const { return titel_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString titel_, symbol_, beschreibung_;
};

}  // namespace vqkit
