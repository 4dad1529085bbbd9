#pragma once
// The file-action controller of one browsing area: the running transfers and
// the opening of files, the actions on items that are more than one session
// operation, and the presentation requests (preview, detail sheet, share
// sheet, file mover, rename alert, folder picker) that the browser's
// DateiBedienung turns into windows.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "VarnelQuillbankKit/model/basis/ladefehler.h"
#include "VarnelQuillbankKit/model/browser/handlungs_ziele.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

// One running transfer: the fraction done goes from 0 to 1.
struct Uebertragung {
  qint64 id = 0;
  QString name;
  double anteil = 0;
  friend bool operator==(const Uebertragung&, const Uebertragung&) = default;
};


class DateiHandlungen : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<QUrl> vorschau READ vorschau WRITE setVorschau NOTIFY vorschauChanged)
  Q_PROPERTY(std::optional<qint64> zuletzt READ zuletzt NOTIFY zuletztChanged)
  Q_PROPERTY(std::optional<vqkit::Infoziel> info READ info WRITE setInfo NOTIFY infoChanged)
  Q_PROPERTY(std::optional<vqkit::TeilenZiel> teilen READ teilen WRITE setTeilen NOTIFY teilenChanged)
  Q_PROPERTY(std::optional<QUrl> ablegen READ ablegen WRITE setAblegen NOTIFY ablegenChanged)
  Q_PROPERTY(std::optional<vqkit::Umbenennen> umbenennen READ umbenennen WRITE setUmbenennen NOTIFY umbenennenChanged)
  Q_PROPERTY(QString neuerName READ neuerName WRITE setNeuerName NOTIFY neuerNameChanged)
  Q_PROPERTY(std::optional<vqkit::Zielwahl> zielwahl READ zielwahl WRITE setZielwahl NOTIFY zielwahlChanged)

 public:
  using Fertig = std::function<void(const QString& lokaleDatei)>;

  explicit DateiHandlungen(QObject* eltern = nullptr);
  ~DateiHandlungen() override;

  SessionModel* session() const { return session_; }
  void setSession(SessionModel* s) { session_ = s; }

  const QHash<qint64, Uebertragung>& laufend() const { return laufend_; }
  std::optional<qint64> zuletzt() const { return zuletzt_; }
  // The fraction done of the file's running transfer; nothing when none runs.
  std::optional<double> anteil(qint64 fileId) const;
  // Updates the fraction of a running transfer (the download's progress).
  void setzeAnteil(qint64 fileId, double anteil);

  const std::optional<QUrl>& vorschau() const { return vorschau_; }
  void setVorschau(std::optional<QUrl> v);
  const std::optional<Infoziel>& info() const { return info_; }
  void setInfo(std::optional<Infoziel> v);
  const std::optional<TeilenZiel>& teilen() const { return teilen_; }
  void setTeilen(std::optional<TeilenZiel> v);
  const std::optional<QUrl>& ablegen() const { return ablegen_; }
  void setAblegen(std::optional<QUrl> v);
  const std::optional<Umbenennen>& umbenennen() const { return umbenennen_; }
  void setUmbenennen(std::optional<Umbenennen> v);
  const QString& neuerName() const { return neuerName_; }
  void setNeuerName(QString v);
  const std::optional<Zielwahl>& zielwahl() const { return zielwahl_; }
  void setZielwahl(std::optional<Zielwahl> v);

  // Opens a file: ignored while a transfer of it runs; otherwise records a
  // transfer at 0, downloads the file through the session and calls `dann`
  // with the local copy (never after a cancel).
  void oeffnen(const varnelcore::FileItem& datei, Fertig dann);
  // The same for "Sichern unter …" (the copy to the file mover) and "Kopie
  // senden …" (the copy to the share sheet); a failed download's sentence
  // names what the user chose.
  void sichern(const varnelcore::FileItem& datei);
  void kopieSenden(const varnelcore::FileItem& datei);
  // Cancels the file's transfer; its end removes it.
  void abbrechen(qint64 fileId);
  // The completion that shows the copy in the preview.
  Fertig vorschauZeigen();

  void kopieren(std::vector<SessionModel::Auswahl> auswahl, qint64 ziel);
  void neuerOrdnerMit(std::vector<SessionModel::Auswahl> auswahl, qint64 eltern);
  void favoritUmschalten(QString art, qint64 id);
  // The selection to the trash; the notice names the item when `name` is
  // given, else counts the objects (the selection bar's case).
  void inPapierkorb(std::vector<SessionModel::Auswahl> auswahl, std::optional<QString> name);
  // Copies a usable public link or opens the item's sharing page.
  void linkKopieren(const std::optional<varnelcore::FileItem>& datei, const std::optional<varnelcore::Folder>& ordner);
  // Unlocks the file when its record says locked, else locks it for an hour.
  void sperrenUmschalten(const varnelcore::FileItem& datei);

  // The transfer's task, for tests: whether the id has one.
  bool hatAufgabe(qint64 fileId) const { return aufgaben_.contains(fileId); }

 signals:
  void laufendGeaendert(qint64 fileId);
  void anteilGeaendert(qint64 fileId);
  // A transfer started (the download follows).
  void oeffnenAngefragt(const varnelcore::FileItem& datei, vqkit::DateiHandlungen::Fertig dann);
  void vorschauChanged();
  void zuletztChanged();
  void infoChanged();
  void teilenChanged();
  void ablegenChanged();
  void umbenennenChanged();
  void neuerNameChanged();
  void zielwahlChanged();

 private:
  void herunterladen(const varnelcore::FileItem& datei, Ladezweck zweck, Fertig dann);
  QCoro::Task<> laden(varnelcore::FileItem datei, Ladezweck zweck, Fertig dann,
                      std::shared_ptr<std::atomic<bool>> abbruch);
  Fertig ablegenZeigen();
  Fertig teilenZeigen();
  void setZuletzt(std::optional<qint64> v);

  QPointer<SessionModel> session_;
  std::optional<QUrl> vorschau_;
  QHash<qint64, Uebertragung> laufend_;
  std::optional<qint64> zuletzt_;
  QHash<qint64, std::shared_ptr<std::atomic<bool>>> aufgaben_;
  std::optional<Infoziel> info_;
  std::optional<TeilenZiel> teilen_;
  std::optional<QUrl> ablegen_;
  std::optional<Umbenennen> umbenennen_;
  QString neuerName_;
  std::optional<Zielwahl> zielwahl_;
};

}  // namespace vqkit
