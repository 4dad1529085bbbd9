#pragma once
// The file-provider domain of the signed-in server: registered at sign-in,
// removed at sign-out, signalled after live changes. The app writes the
// server address for the domain into the app-group store before it adds the
// domain, because the file-provider host learns nothing else from the app.
//
// The framework is reached through DomainVerwalter; the real one is
// fp::Manager, tests install a fake. All domain work runs in order on one
// serial worker.

#include <QString>
#include <QThreadPool>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/fileprovider/domain_identifier.h"

namespace vqkit {

// The framework's domain operations. Each blocks until the framework has
// answered; it runs on the domain worker. A returned text is the
// framework's description of a failure.
class DomainVerwalter {
 public:
  virtual ~DomainVerwalter() = default;
  virtual std::optional<std::string> hinzufuegen(const std::string& kennung, const std::string& anzeigeName) = 0;
  virtual std::optional<std::string> entfernen(const std::string& kennung) = 0;
  // Nothing when the framework has no manager for the domain.
  virtual bool hatManager(const std::string& kennung) = 0;
  // Asks for a re-enumeration of the domain's working set.
  virtual std::optional<std::string> signalisieren(const std::string& kennung) = 0;
};

// The process's domain framework and its serial worker.
class DomainDienst {
 public:
  static DomainDienst& standard();

  std::shared_ptr<DomainVerwalter> verwalter() const;
  void setzeVerwalter(std::shared_ptr<DomainVerwalter> verwalter);
  QThreadPool& arbeiter() { return *arbeiter_; }
  // Waits until the worker has done everything queued so far.
  void warte() { arbeiter_->waitForDone(); }

 private:
  DomainDienst();
  mutable std::mutex lock_;
  std::shared_ptr<DomainVerwalter> verwalter_;
  QThreadPool* arbeiter_;  // never deleted: domain work may still run at exit
};

struct FileProviderSignal {
  FileProviderSignal() = delete;
  // "vrn-" and 16 hex digits from the trimmed address (it does not trim).
  static QString domainIdentifier(const QString& getrimmteAdresse) {
    return QString::fromStdString(fp::domainIdentifier(getrimmteAdresse.toStdString()));
  }
  // Asks for a re-enumeration of the domain of the address; returns at once.
  static void signal(const QString& baseURL);
};

// Writes the app-group entry, then registers the domain (remove, then add).
// Nothing on success and for an empty address; else the German sentence.
QCoro::Task<std::optional<QString>> domainEinrichten(QString baseURL, QString anzeigeName);
// Removes the domain, then clears its app-group entry.
QCoro::Task<> domainEntfernen(QString baseURL);

}  // namespace vqkit
