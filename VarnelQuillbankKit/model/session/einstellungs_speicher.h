#pragma once
// Settings kept in memory: the first use reads the settings file once, from
// then on every read answers from memory and never waits. A write changes
// the value in memory at once and goes to the file on a serial worker
// (writing syncs the file to disk, which may take long on a busy disk), in
// the order given. Used from one thread (the GUI thread); only the worker
// touches the file after the first read.

#include <QHash>
#include <QSettings>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace vqkit {

class EinstellungsSpeicher {
 public:
  // Opens the settings file; called once for the first read and once per
  // write on the worker.
  using Oeffner = std::function<std::unique_ptr<QSettings>()>;
  // Without an opener: the app's settings (appEinstellungen).
  explicit EinstellungsSpeicher(Oeffner oeffnen = {});
  // Waits for the writes still pending.
  ~EinstellungsSpeicher();
  EinstellungsSpeicher(const EinstellungsSpeicher&) = delete;
  EinstellungsSpeicher& operator=(const EinstellungsSpeicher&) = delete;

  // The value (invalid when there is none).
  QVariant lies(const QString& schluessel) const;
  // Stores the value, or removes the key for nothing.
  void schreibe(const QString& schluessel, std::optional<QVariant> wert);
  // The serial worker of the writes.
  QThreadPool& schreiber() { return schreiber_; }

  // The app's view settings, shared by every view of the process.
  static EinstellungsSpeicher& ansichten();

 private:
  void laden() const;

  Oeffner oeffnen_;
  mutable std::optional<QHash<QString, QVariant>> werte_;
  QThreadPool schreiber_;
};

}  // namespace vqkit
