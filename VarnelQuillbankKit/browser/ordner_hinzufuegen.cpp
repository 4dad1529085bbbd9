/*
 * Brings files and new folders into the folder that is open in the browser. Files arrive by drop,
 * by file dialog or by photo dialog, and all three ways end in hochladenAlle, which uploads them
 * one after another. Photos are first turned into copies, which are removed again after their
 * upload. The drop surface is watched through an event filter that also switches the highlight.
 */
#include "VarnelQuillbankKit/browser/ordner_hinzufuegen.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

// Keeps local files in their given order. A web address, a folder and a file dropped together
// leave just the file; an empty result makes ablageAnnehmen refuse the drop.
QList<QUrl> ablageDateien(const QList<QUrl>& urls) {
  QList<QUrl> dateien;
  for (const QUrl& u : urls) {
    if (!u.isLocalFile()) continue;
    const QFileInfo f(u.toLocalFile());
    if (f.isFile()) dateien << u;  // follows links: a dangling one is no file
  }
  return dateien;
}

// Collects the patterns from the system's MIME database, so the choice follows the types known
// there. Several types can share a pattern, hence the removal of duplicates.
QStringList fotoFilter() {
  QStringList muster;
  for (const QMimeType& t : QMimeDatabase().allMimeTypes()) {
    const QString n = t.name();
    if (n.startsWith(QLatin1String("image/")) || n.startsWith(QLatin1String("video/"))) muster << t.globPatterns();
  }
  muster.removeDuplicates();
  return muster;
}

namespace {
// The drop highlight: a tinted rounded frame over the page, inset 8.
class AblageHervorhebung : public QWidget {
 public:
  explicit AblageHervorhebung(QWidget* eltern) : QWidget(eltern) {
    // The highlight lies on top of the page, so the pointer has to reach the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("AblageHervorhebung"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Gestaltung::instanz().akzent();
    QColor fuellung = tint;
    fuellung.setAlphaF(0.06f);
    QPainterPath pfad;
    // The pen is 3 wide and drawn centred on the path, so 1.5 of it falls outside: an inset of 9.5
    // puts the outer edge of the frame at 8.
    pfad.addRoundedRect(QRectF(rect()).adjusted(9.5, 9.5, -9.5, -9.5), 16, 16);
    p.fillPath(pfad, fuellung);
    p.setPen(QPen(tint, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(pfad);
  }
};
}  // namespace

OrdnerHinzufuegen::OrdnerHinzufuegen(SessionModel* session, QWidget* seite) : QObject(seite), session_(session), seite_(seite) {}

// Supplies the wording of the new-folder dialog. Uploads do not look at it; they ask the session
// for the current folder.
void OrdnerHinzufuegen::setZiel(const QString& name, qint64 id) {
  zielName_ = name;
  zielId_ = id;
}

// Expects an existing widget, which becomes the parent of the highlight. The filter receives the
// drag events of this widget, so it needs no subclass.
void OrdnerHinzufuegen::setAblageFlaeche(QWidget* w) {
  flaeche_ = w;
  w->setAcceptDrops(true);
  w->installEventFilter(this);
  hervorhebung_ = new AblageHervorhebung(w);
  hervorhebung_->hide();
}

// Returning true ends the handling of a drag event here; other events and other objects pass
// through untouched.
bool OrdnerHinzufuegen::eventFilter(QObject* o, QEvent* e) {
  if (o != flaeche_) return false;
  auto setzen = [this](bool an) {
    // Acts on a real change alone, so ablageZielChanged is not sent twice for the same state. The
    // geometry is set anew at each change, as the surface may have been resized since.
    if (an == ablageZiel_) return;
    ablageZiel_ = an;
    hervorhebung_->setGeometry(flaeche_->rect());
    hervorhebung_->setVisible(an);
    hervorhebung_->raise();
    emit ablageZielChanged();
  };
  switch (e->type()) {
    case QEvent::DragEnter: {
      auto* d = static_cast<QDragEnterEvent*>(e);
      if (d->mimeData()->hasUrls()) {
        d->acceptProposedAction();
        setzen(true);
      }
      return true;
    }
    case QEvent::DragMove:
      static_cast<QDragMoveEvent*>(e)->acceptProposedAction();
      return true;
    case QEvent::DragLeave:
      setzen(false);
      return true;
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      // A drop is not followed by a DragLeave, so the highlight has to be switched off here,
      // whether or not the files are taken.
      setzen(false);
      if (ablageAnnehmen(d->mimeData()->urls()))
        d->acceptProposedAction();
      else
        d->ignore();
      return true;
    }
    default:
      return false;
  }
}

// True means that the files were accepted, not that they have arrived: the upload runs on by
// itself after the return. Until geladen_ is set a drop is refused.
bool OrdnerHinzufuegen::ablageAnnehmen(const QList<QUrl>& urls) {
  if (!geladen_) return false;
  const QList<QUrl> dateien = ablageDateien(urls);
  if (dateien.isEmpty()) return false;
  hochladenAlle(dateien, false);
  return true;
}

// The list is taken by value, because the coroutine outlives the caller's argument. After its
// first lines it works with locals alone, so it can finish even when this object is gone. Set
// entfernen for temporary copies only; with it the file behind each handled url is removed,
// whether the upload worked or not.
QCoro::Task<> OrdnerHinzufuegen::hochladenAlle(QList<QUrl> urls, bool entfernen) {
  QPointer<SessionModel> s = session_;
  if (urls.isEmpty() || !s) co_return;
  // The folder is fixed now: opening another one meanwhile changes nothing.
  const qint64 ziel = s->currentFolderId();
  qsizetype gespeichert = 0;
  // No value means that nothing failed, an empty text that an upload failed without a message. The
  // last failure decides.
  std::optional<QString> fehler;
  for (const QUrl& url : urls) {
    if (!s) co_return;
    auto laden = s->upload(url, ziel);
    const bool ok = co_await laden;
    if (ok)
      ++gespeichert;
    else if (s && s->errorMessage())
      fehler = s->errorMessage();
    else if (!ok)
      fehler = QString();
    if (entfernen) eingangEntfernen(url);
  }
  if (!s) co_return;
  if (fehler) {
    // A later upload cleared the error text of an earlier failure: it stays.
    if (!s->errorMessage() && !fehler->isEmpty()) s->showError(*fehler);
    co_return;
  }
  // Reached when no upload failed: three files give "3 Dateien hochgeladen.", a single one ends
  // without a notice.
  if (urls.size() > 1) s->showNotice(Hinweis(QString::number(gespeichert) + QStringLiteral(" Dateien hochgeladen.")));
}

// Makes all copies first and uploads them afterwards in one go, so the notice counts them
// together. If no copy succeeds, hochladenAlle returns at once on the empty list.
QCoro::Task<> OrdnerHinzufuegen::fotosUebernehmen(QStringList dateien) {
  QPointer<OrdnerHinzufuegen> self(this);
  QList<QUrl> urls;
  for (const QString& d : dateien) {
    auto laden = eingangsDateiLaden(d);
    auto e = co_await laden;
    if (e) urls << e->url;  // a file that cannot be copied is left out silently
  }
  if (!self) {
    // With this object gone nobody uploads the copies or removes them later, so they are removed
    // here.
    for (const QUrl& u : urls) eingangEntfernen(u);
    co_return;
  }
  auto hoch = hochladenAlle(urls, true);
  co_await hoch;
}

void OrdnerHinzufuegen::dateienWaehlen() {
  auto* d = new QFileDialog(seite_, QStringLiteral("Aus Dateien"));
  d->setObjectName(QStringLiteral("DateiAuswahl"));
  d->setFileMode(QFileDialog::ExistingFiles);
  d->setAttribute(Qt::WA_DeleteOnClose);
  // These are the user's own files, not copies, hence false: they stay in place after the upload.
  connect(d, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& urls) { hochladenAlle(urls, false); });
  d->open();
}

void OrdnerHinzufuegen::fotosWaehlen() {
  auto* d = new QFileDialog(seite_, QStringLiteral("Fotos und Videos"));
  d->setObjectName(QStringLiteral("FotoAuswahl"));
  d->setFileMode(QFileDialog::ExistingFiles);
  // Qt expects the patterns in brackets, separated by spaces, as in "Fotos und Videos (*.png
  // *.mp4)".
  d->setNameFilter(QStringLiteral("Fotos und Videos (") + fotoFilter().join(u' ') + u')');
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QFileDialog::filesSelected, this, [this](const QStringList& dateien) {
    if (!dateien.isEmpty()) fotosUebernehmen(dateien);
  });
  d->open();
}

void OrdnerHinzufuegen::neuerOrdnerFragen() {
  auto* d = new QInputDialog(seite_);
  d->setObjectName(QStringLiteral("NeuerOrdnerDialog"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(QStringLiteral("Neuer Ordner"));
  const QString ort = zielId_ != 0 ? zielName_ : wurzelName(session_);
  d->setLabelText(QStringLiteral("Der Ordner wird in ") + zitat(ort) + QStringLiteral(" angelegt."));
  for (auto* l : d->findChildren<QLabel*>()) nurText(l);
  d->setTextValue(QString());
  d->setOkButtonText(QStringLiteral("Anlegen"));
  d->setCancelButtonText(QStringLiteral("Abbrechen"));
  connect(d, &QInputDialog::textValueSelected, this, [this](const QString& name) {
    if (!session_) return;
    // The coroutine gets the session and the name as parameters and does not use this object, so
    // the folder is still created if the page closes meanwhile.
    starte([](QPointer<SessionModel> s, QString n) -> QCoro::Task<> {
      auto t = s->createFolder(n);
      co_await t;
    }, session_, name);
  });
  d->open();
}

}  // namespace vqkit
