#pragma once
// The file-action controller of one browsing area: the running transfers
// and the opening of files. Views find the controller of their area as the
// nearest DateiBedienung among their parents.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/session/session_model.h"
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
 public:
  using Fertig = std::function<void(const QString& lokaleDatei)>;

  explicit DateiHandlungen(QObject* eltern = nullptr);

  // The controller of the browsing area the widget sits in, if any.
  static DateiHandlungen* naechste(const QWidget* w);

  const QHash<qint64, Uebertragung>& laufend() const { return laufend_; }
  std::optional<qint64> zuletzt() const { return zuletzt_; }
  // The fraction done of the file's running transfer; nothing when none runs.
  std::optional<double> anteil(qint64 fileId) const;

  // Records or updates a transfer and announces it.
  void setzeAnteil(qint64 fileId, const QString& name, double anteil);
  void beenden(qint64 fileId);

  // Opens a file: ignored while a transfer of it runs; otherwise records a
  // transfer at 0 and asks the download (oeffnenAngefragt) to fetch it and
  // call `dann` with the local copy.
  void oeffnen(const varnelcore::FileItem& datei, Fertig dann);
  // The standard completion: shows the local copy in the preview.
  Fertig vorschauZeigen();

 signals:
  void laufendGeaendert(qint64 fileId);
  void oeffnenAngefragt(const varnelcore::FileItem& datei, vqkit::DateiHandlungen::Fertig dann);
  void vorschauAngefragt(const QString& lokaleDatei);

 private:
  QHash<qint64, Uebertragung> laufend_;
  std::optional<qint64> zuletzt_;
};



// The host widget around a browsing area: it owns the area's controller
// (found by the widgets inside through their parents) and presents what the
// controller asks for (previews, sheets, dialogs, the transfer overlay).
class DateiBedienung : public QWidget {
  Q_OBJECT
 public:
  explicit DateiBedienung(QWidget* eltern = nullptr);
  explicit DateiBedienung(SessionModel* session, QWidget* eltern = nullptr);
  DateiHandlungen* handlungen() const { return handlungen_; }
  SessionModel* session() const { return session_; }
  // Puts the area's content into this host (filling it).
  void setInhalt(QWidget* inhalt);

 private:
  QPointer<SessionModel> session_;
  DateiHandlungen* handlungen_;
};

}  // namespace vqkit
