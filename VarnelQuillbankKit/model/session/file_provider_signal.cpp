/*
 * Registers, signals and removes the file manager's domain for a server address. The three
 * operations trim the address, derive the identifier from it and queue a job on the one worker
 * thread of DomainDienst, so their jobs never overlap. Each job takes along the manager that was
 * set when it was queued; a later setzeVerwalter affects only later jobs. An empty address ends
 * the operation before a job is queued.
 */
#include "VarnelQuillbankKit/model/session/file_provider_signal.h"

#include <QLoggingCategory>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/settings.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"
#include "platform/fileprovider/manager.h"

Q_LOGGING_CATEGORY(vqDomainLog, "de.varnel.quillbank.Domain")

namespace vqkit {
namespace {

// No value means success. An error without a message falls back to its description, so that a
// failure still carries text where possible.
std::optional<std::string> text(const fp::OptionalError& fehler) {
  if (!fehler) return std::nullopt;
  return fehler->message.empty() ? fehler->describe() : fehler->message;
}

// The framework layer of this desktop.
class FpVerwalter final : public DomainVerwalter {
 public:
  std::optional<std::string> hinzufuegen(const std::string& kennung, const std::string& anzeigeName) override {
    return text(fp::Manager::addAndWait(fp::Domain{kennung, anzeigeName}));
  }
  std::optional<std::string> entfernen(const std::string& kennung) override {
    return text(fp::Manager::removeAndWait(fp::Domain{kennung, {}}));
  }
  bool hatManager(const std::string& kennung) override {
    return fp::Manager::forDomain(fp::Domain{kennung, {}}).has_value();
  }
  std::optional<std::string> signalisieren(const std::string& kennung) override {
    auto manager = fp::Manager::forDomain(fp::Domain{kennung, {}});
    // A domain without a manager gives the same result as success; callers that need the
    // difference ask hatManager first.
    if (!manager) return std::nullopt;
    return text(manager->signalAndWait(fp::ItemIdentifier::workingSet()));
  }
};

}  // namespace

DomainDienst::DomainDienst() : verwalter_(std::make_shared<FpVerwalter>()), arbeiter_(new QThreadPool) {
  // One thread makes the queue serial: a removal and an addition of the same domain cannot run at
  // the same time.
  arbeiter_->setMaxThreadCount(1);
}

DomainDienst& DomainDienst::standard() {
  // Held through a pointer that is never deleted, so no destructor of the service runs at process
  // exit.
  static DomainDienst* dienst = new DomainDienst;  // lives as long as the process
  return *dienst;
}

std::shared_ptr<DomainVerwalter> DomainDienst::verwalter() const {
  // The copy made under the lock shares ownership, so a job can go on using its manager after
  // another one has been set.
  std::lock_guard lock(lock_);
  return verwalter_;
}

void DomainDienst::setzeVerwalter(std::shared_ptr<DomainVerwalter> verwalter) {
  std::lock_guard lock(lock_);
  // Null brings back the framework's own layer, so verwalter() never returns null.
  verwalter_ = verwalter ? std::move(verwalter) : std::make_shared<FpVerwalter>();
}

void FileProviderSignal::signal(const QString& baseURL) {
  const QString getrimmt = adresseGetrimmt(baseURL);
  if (getrimmt.isEmpty()) return;
  auto& dienst = DomainDienst::standard();
  // The future is dropped: nobody waits for the signal, and a reported failure only reaches the
  // log. Its priority is below that of setting up and removing, so those go first when they are
  // queued together.
  starteJob(dienst.arbeiter(), Vorrang::nebenbei,
            [verwalter = dienst.verwalter(), kennung = domainIdentifier(getrimmt).toStdString()] {
              // A server whose domain is not registered is skipped without a log entry.
              if (!verwalter->hatManager(kennung)) return;
              if (auto fehler = verwalter->signalisieren(kennung))
                qCWarning(vqDomainLog).noquote() << "signalEnumerator:" << QString::fromStdString(*fehler);
            });
}

// Returns nothing on success and a sentence for the user on failure. An empty address also returns
// nothing, although no domain was set up.
QCoro::Task<std::optional<QString>> domainEinrichten(QString baseURL, QString anzeigeName) {
  const QString getrimmt = adresseGetrimmt(baseURL);
  if (getrimmt.isEmpty()) co_return std::nullopt;
  auto& dienst = DomainDienst::standard();
  auto einrichten = imPool(dienst.arbeiter(), Vorrang::normal,
                           [verwalter = dienst.verwalter(), url = getrimmt.toStdString(),
                            kennung = FileProviderSignal::domainIdentifier(getrimmt).toStdString(),
                            name = anzeigeName.toStdString()]() -> std::optional<QString> {
                             const QString suite = QString::fromStdString(varnelcore::settings::appGroupIdentifier());
                             // The address is stored before the domain is added; if that fails,
                             // the job stops here and leaves an already registered domain as it
                             // is.
                             if (!varnelcore::AppGroupStore::setBaseURL(url, kennung)) {
                               qCWarning(vqDomainLog).noquote()
                                   << QStringLiteral("App-Group-Container nicht erreichbar (") + suite +
                                          QStringLiteral(") — Domain wird NICHT registriert.");
                               return QStringLiteral(
                                          "Der Ordner im Dateimanager liess sich nicht einrichten: Die App kommt "
                                          "nicht an ihren gemeinsamen Ablagebereich (") +
                                      suite +
                                      QStringLiteral(
                                          "). Ohne ihn erreicht die Serveradresse den Dateimanager nicht.");
                             }
                             // Removing first means that a domain registered earlier is added
                             // afresh with the display name given now.
                             verwalter->entfernen(kennung);  // a failure here is no reason not to add
                             if (auto fehler = verwalter->hinzufuegen(kennung, name)) {
                               const QString text = QString::fromStdString(*fehler);
                               qCWarning(vqDomainLog).noquote()
                                   << QStringLiteral("FileProvider-Domain hinzufügen fehlgeschlagen: ") + text;
                               return QStringLiteral("Der Ordner im Dateimanager liess sich nicht einrichten: ") +
                                      text;
                             }
                             return std::nullopt;
                           });
  auto r = co_await einrichten;
  // Two kinds of failure meet here: a job that threw has no value and gets its sentence now, while
  // a failure the job noticed itself is already a sentence in the value.
  if (!r.ok())
    co_return QStringLiteral("Der Ordner im Dateimanager liess sich nicht einrichten: ") + r.fehler().nutzerText();
  co_return r.wert();
}

QCoro::Task<> domainEntfernen(QString baseURL) {
  const QString getrimmt = adresseGetrimmt(baseURL);
  if (getrimmt.isEmpty()) co_return;
  auto& dienst = DomainDienst::standard();
  auto entfernen = imPool(dienst.arbeiter(), Vorrang::normal,
                  [verwalter = dienst.verwalter(), kennung = FileProviderSignal::domainIdentifier(getrimmt).toStdString()] {
                    // The result is dropped, so the stored entry is cleared even when the removal
                    // reports an error.
                    verwalter->entfernen(kennung);
                    varnelcore::AppGroupStore::clearDomain(kennung);
                  });
  // The outcome is not looked at: the caller learns that the job has ended, not whether it
  // succeeded.
  co_await entfernen;
}

}  // namespace vqkit
