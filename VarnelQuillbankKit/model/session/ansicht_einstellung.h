#pragma once
// How folders and sections show their files: "symbole" (tiles, the default)
// or "liste", stored under "ordnerAnsicht". One object every view follows: a
// change reaches every open view at once. Reads come from memory; the file
// is written on the settings worker (EinstellungsSpeicher::ansichten).

#include <QObject>
#include <QString>

namespace vqkit {

class AnsichtEinstellung : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kSchluessel = "ordnerAnsicht";
  static AnsichtEinstellung& instanz();
  QString ansicht() const;
  bool liste() const { return ansicht() == QLatin1String("liste"); }
  void setAnsicht(const QString& wert);

 signals:
  void geaendert();

 private:
  AnsichtEinstellung() = default;
};

}  // namespace vqkit
