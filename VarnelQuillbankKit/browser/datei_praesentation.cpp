/*
 * Turns the requests held in a DateiHandlungen into visible dialogs over the host widget. A change
 * signal calls the matching method, which reads the request, returns if it is empty, and otherwise
 * opens a dialog; closing that dialog sets the request back to empty. Because of the check, a
 * signal caused by such a reset opens nothing. The download capsule works differently: it follows
 * the transfer of the file opened last and is placed above the page's footer. Longer work started
 * from a dialog runs in coroutines that hold the session weakly.
 */
#include "VarnelQuillbankKit/browser/datei_praesentation.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "VarnelQuillbankKit/model/browser/datei_ablage.h"
#include "VarnelQuillbankKit/design/lade_ring.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/model/basis/starte.h"
#include "platform/teilen/teilen.h"
#include "platform/vorschau/vorschau.h"

namespace vqkit {

// A fraction of 0 shows no percentage. With 0.426 and 2 others the line reads "Wird geladen … 43 %
// · 2 weitere".
QString ladeStatusZeile(double anteil, int weitere) {
  QString s = QStringLiteral("Wird geladen …");
  if (anteil > 0) s += u' ' + QString::number(std::lround(anteil * 100)) + QStringLiteral(" %");
  if (weitere >= 1) s += QStringLiteral(" · ") + QString::number(weitere) + QStringLiteral(" weitere");
  return s;
}

// Keeps only the part after the last slash, so a name can't point into another folder: "a/b.txt"
// gives "b.txt". An empty rest, "." and ".." can't name a file and become "Datei".
QString ablageVorschlag(const QString& serverName) {
  QString n = serverName.section(u'/', -1);
  if (n.isEmpty() || n == u'.' || n == QStringLiteral("..")) n = QStringLiteral("Datei");
  return n;
}

LadeHinweis::LadeHinweis(QWidget* eltern)
    : QWidget(eltern), ring_(new LadeRing(this)), name_(new FremdText(this)), status_(new QLabel(this)), abbrechen_(new QToolButton(this)) {
  setObjectName(QStringLiteral("LadeHinweis"));
  auto* zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(16, 10, 16, 10);
  zeile->setSpacing(12);
  ring_->setFixedSize(22, 22);
  zeile->addWidget(ring_);
  auto* spalte = new QVBoxLayout;
  spalte->setSpacing(1);
  name_->setObjectName(QStringLiteral("LadeName"));
  QFont f = name_->font();
  f.setWeight(QFont::DemiBold);
  name_->setFont(f);
  status_->setObjectName(QStringLiteral("LadeStatus"));
  status_->setForegroundRole(QPalette::PlaceholderText);
  spalte->addWidget(name_);
  spalte->addWidget(status_);
  zeile->addLayout(spalte, 1);
  abbrechen_->setObjectName(QStringLiteral("LadenAbbrechen"));
  abbrechen_->setAccessibleName(QStringLiteral("Laden abbrechen"));
  abbrechen_->setToolTip(QStringLiteral("Laden abbrechen"));
  abbrechen_->setAutoRaise(true);
  abbrechen_->setIcon(Symbol::icon(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
  connect(abbrechen_, &QToolButton::clicked, this, &LadeHinweis::abbrechen);
  setMaximumWidth(420);
  einblenden_.setSingleShot(true);
  // The capsule waits 250 ms, so a transfer that ends sooner never makes it flash up.
  einblenden_.setInterval(250);
  connect(&einblenden_, &QTimer::timeout, this, [this] {
    sichtbar_ = true;
    show();
    raise();
  });
}

void LadeHinweis::zeigen(const Uebertragung& lauf, int weitere) {
  name_->setText(zitat(lauf.name));
  status_->setText(ladeStatusZeile(lauf.anteil, weitere));
  ring_->setAnteil(lauf.anteil);
  // A running timer isn't started again: frequent progress updates would otherwise keep pushing
  // the appearance back.
  if (!sichtbar_ && !einblenden_.isActive()) einblenden_.start();
}

void LadeHinweis::beenden() {
  // Without the stop, a timer still running would show the capsule after the transfer has ended.
  einblenden_.stop();
  sichtbar_ = false;
  hide();
}

void LadeHinweis::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath kapsel;
  // The lower edge is drawn in by 3 pixels to leave room for the shadow, which is the same shape
  // moved down by 2. At a height of 44 the capsule is 40 high with a corner radius of 20.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
  kapsel.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(kapsel.translated(0, 2), QColor(0, 0, 0, 25));
  p.fillPath(kapsel, palette().color(QPalette::Window));
}

DateiPraesentation::DateiPraesentation(QWidget* wirt, SessionModel* session, DateiHandlungen* h)
    : QObject(wirt), wirt_(wirt), session_(session), h_(h), ladeHinweis_(new LadeHinweis(wirt)) {
  ladeHinweis_->hide();
  connect(ladeHinweis_, &LadeHinweis::abbrechen, this, [this] {
    // Cancels the transfer the capsule shows, as recorded by ladeAbgleichen, and not the others
    // that may be running.
    if (h_ && gezeigt_) h_->abbrechen(*gezeigt_);
  });
  connect(h, &DateiHandlungen::laufendGeaendert, this, &DateiPraesentation::ladeAbgleichen);
  connect(h, &DateiHandlungen::zuletztChanged, this, &DateiPraesentation::ladeAbgleichen);
  connect(h, &DateiHandlungen::vorschauChanged, this, &DateiPraesentation::vorschauZeigen);
  connect(h, &DateiHandlungen::infoChanged, this, &DateiPraesentation::infoZeigen);
  connect(h, &DateiHandlungen::teilenChanged, this, &DateiPraesentation::teilenZeigen);
  connect(h, &DateiHandlungen::zielwahlChanged, this, &DateiPraesentation::zielwahlZeigen);
  connect(h, &DateiHandlungen::umbenennenChanged, this, &DateiPraesentation::umbenennenZeigen);
  connect(h, &DateiHandlungen::ablegenChanged, this, &DateiPraesentation::ablegenZeigen);
  if (session_) {
    hinweise_ = hinweisEinblenden(wirt, session_);
    // The notices ask for the free space through a callback, so they keep clear of the same footer
    // as the capsule even after the page changes.
    hinweise_->setUntenFrei([this] { return fussFrei(); });
  }
}

int DateiPraesentation::fussFrei() const {
  // The footer of the page shown ("12 Objekte", the status line) stays
  // readable under a notice or the download capsule.
  int frei = 0;
  if (!wirt_) return frei;
  for (QWidget* fuss : wirt_->findChildren<QWidget*>(QStringLiteral("OrdnerFuss"))) {
    // The pages of a stack all stay children of the host, so hidden ones have footers too; only a
    // footer visible within the host counts.
    if (!fuss->isVisibleTo(wirt_) || !fuss->window()->isVisible()) continue;
    const int oben = fuss->mapTo(wirt_, QPoint(0, 0)).y();
    // Measures from the footer's top edge to the bottom of the host: a footer starting at 670 in a
    // host 700 high gives 30. Tops outside the host are ignored, and the largest value wins.
    if (oben >= 0 && oben < wirt_->height()) frei = std::max(frei, wirt_->height() - oben);
  }
  return frei;
}

void DateiPraesentation::anordnen() {
  const QSize g = ladeHinweis_->sizeHint();
  // The width follows the size hint between 260 and 420. In a host of 1000 by 700 with a footer of
  // 30 and a hint of 300 by 44, the capsule lands at x 350 and y 614, 12 pixels above the footer.
  const int breite = std::min(420, std::max(g.width(), 260));
  ladeHinweis_->setGeometry((wirt_->width() - breite) / 2, wirt_->height() - fussFrei() - g.height() - 12, breite,
                            g.height());
  ladeHinweis_->raise();
}

// Only the file opened last is looked up. If it has no running transfer the capsule goes away,
// even while others still run.
void DateiPraesentation::ladeAbgleichen() {
  if (!h_) return;
  const auto z = h_->zuletzt();
  const auto it = z ? h_->laufend().constFind(*z) : h_->laufend().constEnd();
  if (it == h_->laufend().constEnd()) {
    gezeigt_.reset();
    ladeHinweis_->beenden();
    return;
  }
  gezeigt_ = *z;
  // The shown transfer is taken off the count, so three running ones give "2 weitere".
  ladeHinweis_->zeigen(*it, int(h_->laufend().size()) - 1);
  anordnen();
}

// The dialogs live on the heap because open() returns at once; deletion on close is what frees
// them before the host goes.
void DateiPraesentation::merke(QWidget* w) {
  offen_ = w;
  w->setAttribute(Qt::WA_DeleteOnClose);
}

void DateiPraesentation::vorschauZeigen() {
  if (!h_ || !h_->vorschau()) return;
  const QString pfad = h_->vorschau()->toLocalFile();
  auto* d = vq::vorschau::zeigen(pfad, wirt_);
  if (!d) {
    // No dialog means no finished signal will come, so the request is cleared right here.
    h_->setVorschau(std::nullopt);
    return;
  }
  offen_ = d;
  connect(d, &QDialog::finished, this, [this] {
    if (h_) h_->setVorschau(std::nullopt);
  });
}

void DateiPraesentation::infoZeigen() {
  if (!h_ || !h_->info()) return;
  const Infoziel ziel = *h_->info();
  QWidget* w = nullptr;
  if (const auto* d = ziel.alsDatei())
    w = detailZeigen(session_, *d, wirt_, ziel.unterseite);
  else
    w = detailZeigen(session_, *ziel.alsOrdner(), wirt_, ziel.unterseite);
  if (!w) return;
  offen_ = w;
  // The detail view is held as a plain QWidget, which has no finished signal, so its destruction
  // is what clears the request.
  connect(w, &QObject::destroyed, this, [this] {
    if (h_) h_->setInfo(std::nullopt);
  });
}

void DateiPraesentation::teilenZeigen() {
  if (!h_ || !h_->teilen()) return;
  auto* d = new vq::teilen::TeilenBlatt(h_->teilen()->url, wirt_);
  merke(d);
  connect(d, &QDialog::finished, this, [this] {
    if (h_) h_->setTeilen(std::nullopt);
  });
  d->open();
}

void DateiPraesentation::zielwahlZeigen() {
  if (!h_ || !h_->zielwahl()) return;
  // A copy, because closing the picker clears the request in the controller while the move or copy
  // still needs the selection.
  const Zielwahl wahl = *h_->zielwahl();
  QSet<qint64> ausgeschlossen;
  for (const auto& a : wahl.auswahl)
    if (a.istOrdner) ausgeschlossen.insert(a.id);
  QPointer<SessionModel> s = session_;
  auto* d = new FolderPicker(session_, wahl.bewegen ? QStringLiteral("Bewegen") : QStringLiteral("Kopieren"),
                             ausgeschlossen, [s, wahl](qint64 ziel) {
                               if (!s) return;
                               // The coroutine lambda captures nothing and takes its data as
                               // parameters. Parameters are copied into the coroutine frame,
                               // whereas captures would die with the temporary lambda at the first
                               // suspension.
                               starte([](QPointer<SessionModel> s, Zielwahl w, qint64 z) -> QCoro::Task<> {
                                 if (w.bewegen) {
                                   auto t = s->moveItems(w.auswahl, z);
                                   co_await t;
                                 } else {
                                   auto t = s->copyItems(w.auswahl, z);
                                   co_await t;
                                 }
                               }, s, wahl, ziel);
                             },
                             wirt_);
  merke(d);
  connect(d, &QDialog::finished, this, [this] {
    if (h_) h_->setZielwahl(std::nullopt);
  });
  d->open();
}

void DateiPraesentation::umbenennenZeigen() {
  if (!h_ || !h_->umbenennen()) return;
  auto* d = new QInputDialog(wirt_);
  d->setObjectName(QStringLiteral("UmbenennenDialog"));
  d->setWindowTitle(QStringLiteral("Umbenennen"));
  d->setLabelText(QStringLiteral("Name"));
  d->setTextValue(h_->neuerName());
  d->setOkButtonText(QStringLiteral("Übernehmen"));
  d->setCancelButtonText(QStringLiteral("Abbrechen"));
  merke(d);
  connect(d, &QInputDialog::textValueChanged, this, [this](const QString& t) {
    // Edits are written back as they are typed, so the draft name lives in the controller and not
    // just in the dialog.
    if (h_) h_->setNeuerName(t);
  });
  connect(d, &QInputDialog::textValueSelected, this, [this](const QString& name) {
    if (!h_ || !h_->umbenennen() || !session_) return;
    const Umbenennen u = *h_->umbenennen();
    starte([](QPointer<SessionModel> s, Umbenennen u, QString n) -> QCoro::Task<> {
      auto t = s->rename(u.art, u.id, n);
      co_await t;
    }, session_, u, name);
  });
  connect(d, &QDialog::finished, this, [this] {
    if (h_) h_->setUmbenennen(std::nullopt);
  });
  d->open();
}

void DateiPraesentation::ablegenZeigen() {
  if (!h_ || !h_->ablegen()) return;
  const QString quelle = h_->ablegen()->toLocalFile();
  auto* d = new QFileDialog(wirt_, QStringLiteral("Sichern unter"));
  d->setObjectName(QStringLiteral("Ablage"));
  d->setAcceptMode(QFileDialog::AcceptSave);
  d->setFileMode(QFileDialog::AnyFile);
  d->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  d->selectFile(ablageVorschlag(QFileInfo(quelle).fileName()));
  merke(d);
  // The source path is captured by value, so saving doesn't depend on the request that closing the
  // dialog clears.
  connect(d, &QFileDialog::fileSelected, this, [this, quelle](const QString& ziel) {
    starte([](QPointer<SessionModel> s, QString quelle, QString ziel) -> QCoro::Task<> {
      auto ablage = dateiAblegenImHintergrund(std::move(quelle), std::move(ziel));
      const auto fehler = co_await ablage;
      // The copying itself needs no session; only the report of an error does, and it is dropped
      // if the session has gone by then.
      if (fehler && s) s->showError(*fehler);
    }, session_, quelle, ziel);
  });
  connect(d, &QDialog::finished, this, [this] {
    if (h_) h_->setAblegen(std::nullopt);
  });
  d->open();
}

}  // namespace vqkit
