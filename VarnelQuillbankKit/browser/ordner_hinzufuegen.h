#pragma once
// Putting new content into the folder a page shows: files from the file
// dialog, photos and videos (copied as EingangsDatei first), local files
// dropped on the page, and a new subfolder. Uploads run one after another
// into the folder fixed when the sequence starts.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/model/session/session_model.h"

class QWidget;

namespace vqkit {

// Only local regular files are taken from a drop (no folders, links to
// nothing, devices or remote addresses).
QList<QUrl> ablageDateien(const QList<QUrl>& urls);
// The image/* and video/* name patterns of the MIME database.
QStringList fotoFilter();

class OrdnerHinzufuegen : public QObject {
  Q_OBJECT
 public:
  OrdnerHinzufuegen(SessionModel* session, QWidget* seite);

  void setGeladen(bool geladen) { geladen_ = geladen; }
  void setZiel(const QString& name, qint64 id);
  // Makes the widget accept drops of local files (with a highlight).
  void setAblageFlaeche(QWidget* w);
  bool ablageZiel() const { return ablageZiel_; }

  // Uploads the files in order into the folder shown now; with `entfernen`
  // their UUID folders go afterwards. A summary notice when more than one
  // file was stored and none failed.
  QCoro::Task<> hochladenAlle(QList<QUrl> urls, bool entfernen);
  // A drop: refused (false) when the page is not loaded or holds no local file.
  bool ablageAnnehmen(const QList<QUrl>& urls);
  // Copies the files as EingangsDatei, then uploads them with removal.
  QCoro::Task<> fotosUebernehmen(QStringList dateien);

 public slots:
  void dateienWaehlen();
  void fotosWaehlen();
  void neuerOrdnerFragen();

 signals:
  void ablageZielChanged();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QPointer<SessionModel> session_;
  QWidget* seite_;
  QPointer<QWidget> flaeche_;
  QWidget* hervorhebung_ = nullptr;
  bool geladen_ = false;
  bool ablageZiel_ = false;
  QString zielName_;
  qint64 zielId_ = 0;
};

}  // namespace vqkit
