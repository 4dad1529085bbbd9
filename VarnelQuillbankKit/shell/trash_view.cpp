/*
 * Shows the deleted folders and files as one list, folders first, with a way to restore a single
 * row or empty the whole trash after a question. The rows are not stored here: a row number is
 * resolved against the session's two lists when it is needed, with the number of folders as the
 * offset into the files. Restoring and emptying only start work on the session. The view shows
 * itself anew when the session reports that either list has changed.
 */
#include "VarnelQuillbankKit/shell/trash_view.h"

#include <QListView>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The closure copies kind, id and callback, so it needs nothing from the row later. For a file
// with id 107 it calls wiederherstellen("file", 107).
QList<MenueAktion> papierkorbMenue(bool ordner, qint64 id, std::function<void(QString, qint64)> wiederherstellen) {
  const QString art = ordner ? QStringLiteral("folder") : QStringLiteral("file");
  return {{QStringLiteral("Wiederherstellen"), QStringLiteral("arrow.uturn.backward"), false,
           [art, id, wiederherstellen] { wiederherstellen(art, id); }}};
}

TrashView::TrashView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Keine gelöschten Objekte"), QStringLiteral("trash"),
                                      QStringLiteral("Was du löschst, liegt hier und lässt sich zurückholen."),
                                      nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::papierkorb));
  liste_->setAccessibleName(abschnittsTitel(AppSection::papierkorb, QString()));
  leeren_ = new QAction(QStringLiteral("Leeren"), this);
  leeren_->setObjectName(QStringLiteral("leeren"));
  auto* leiste = new QHBoxLayout;
  leiste->setContentsMargins(16, 8, 16, 4);
  auto* titel = new QLabel(QStringLiteral("Zuletzt gelöscht"), this);
  titel->setFont(schrift(TextStil::title2, QFont::Bold));
  leiste->addWidget(titel);
  leiste->addStretch();
  auto* knopf = new QToolButton(this);
  knopf->setObjectName(QStringLiteral("leeren-knopf"));
  // The button takes its text and enabled state from the action, so leer() greys it out by
  // disabling leeren_.
  knopf->setDefaultAction(leeren_);
  // Red while it can act; greyed out like any disabled control otherwise.
  farbenFolgen(knopf, [knopf] {
    QPalette pal = knopf->palette();
    for (auto gruppe : {QPalette::Active, QPalette::Inactive})
      pal.setColor(gruppe, QPalette::ButtonText, standardFarbe(Standardfarbe::rot));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, tertiaerFarbe());
    knopf->setPalette(pal);
  });
  leiste->addWidget(knopf);
  // Relies on the base class having a QVBoxLayout. Index 0 puts the title bar above what the base
  // has already laid out.
  static_cast<QVBoxLayout*>(layout())->insertLayout(0, leiste);
  connect(leeren_, &QAction::triggered, this, &TrashView::leerenFragen);
  connect(s, &SessionModel::trashFilesChanged, this, &TrashView::neuZeigen);
  connect(s, &SessionModel::trashFoldersChanged, this, &TrashView::neuZeigen);
  // The signals report later changes; this call shows what the session already holds.
  neuZeigen();
}

// With two folders, row 1 is the second folder and row 3 is file 3 - 2 = 1. z must lie between 0
// and zeilen() - 1.
QString TrashView::tooltip(int z) const {
  const std::size_t ordner = session_->trashFolders().size();
  if (std::size_t(z) < ordner) return q(session_->trashFolders()[std::size_t(z)].name);
  return q(session_->trashFiles()[std::size_t(z) - ordner].name);
}

QString TrashView::zugangsText(int z) const {
  const std::size_t ordner = session_->trashFolders().size();
  const QDateTime jetzt = QDateTime::currentDateTimeUtc();
  // The vqkit:: is needed because the member of the same name hides the free function.
  if (std::size_t(z) < ordner) return vqkit::zugangsText(session_->trashFolders()[std::size_t(z)], std::nullopt, jetzt);
  return vqkit::zugangsText(session_->trashFiles()[std::size_t(z) - ordner], std::nullopt, jetzt);
}

int TrashView::zeilen() const { return int(session_->trashFolders().size() + session_->trashFiles().size()); }

// Also switches the "Leeren" action on or off, so asking has a side effect.
bool TrashView::leer() const {
  const bool l = session_->trashFiles().empty() && session_->trashFolders().empty();
  if (leeren_) leeren_->setEnabled(!l);
  return l;
}

std::optional<QString> TrashView::fussText() const {
  if (leer()) return std::nullopt;
  return QString::fromUtf8(kPapierkorbFuss);
}

void TrashView::laden() {
  // The work captures the session and not the view, so it does not depend on the view staying
  // open.
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadTrash(); });
}

void TrashView::leerenFragen() {
  // Nothing to empty, nothing to ask. Otherwise the emptying waits in the callback for the
  // confirmed question.
  if (leer()) return;
  fragen(QStringLiteral("Papierkorb endgültig leeren?"),
         QStringLiteral("Die Dateien lassen sich danach nicht mehr zurückholen."), QStringLiteral("Endgültig leeren"),
         [this] {
           QPointer<SessionModel> s(session_);
           starte([s] { return s->emptyTrash(); });
         },
         [] {});
}

QList<MenueAktion> TrashView::menue(int zeile) {
  const int ordner = int(session_->trashFolders().size());
  if (zeile < 0 || zeile >= zeilen()) return {};
  const bool istOrdner = zeile < ordner;
  // The id is read now and not when the entry is chosen, because row numbers may shift while the
  // menu is open.
  const qint64 id = istOrdner ? session_->trashFolders()[std::size_t(zeile)].id
                              : session_->trashFiles()[std::size_t(zeile - ordner)].id;
  return papierkorbMenue(istOrdner, id, [this](QString art, qint64 id) {
    QPointer<SessionModel> s(session_);
    starte([s, art, id] { return s->restoreFromTrash(art, id); });
  });
}

void TrashView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  const int ordner = int(session_->trashFolders().size());
  // A row past the end is left unpainted, since the lists may have become shorter.
  if (zeile >= zeilen()) return;
  if (zeile < ordner) {
    const auto& o = session_->trashFolders()[std::size_t(zeile)];
    zeichneOrdnerZeile(p, rahmen, o.id, q(o.name), std::nullopt, false, {});
    return;
  }
  const auto& d = session_->trashFiles()[std::size_t(zeile - ordner)];
  const QRectF r = QRectF(rahmen).adjusted(16, 2, -16, -2);
  const double k = zeilenVorschauKante();
  // Centres the square preview vertically. With a row 44 high, r runs from 2 to 42, so an edge of
  // 32 starts at 22 - 16 = 6.
  const QRectF bild(r.left(), r.center().y() - k / 2, k, k);
  zeichneDateiVorschau(p, bild, d, nullptr, std::nullopt);  // a deleted file shows its type, not its picture
  const double x = bild.right() + 14;
  // In a row 400 wide with that edge, the text starts at 62 and is 384 - 62 - 8 = 314 wide. The
  // lower limit keeps the width positive in a very narrow row.
  const QRectF text(x, r.top(), std::max(1.0, r.right() - x - 8), r.height());
  textSpalte(p, text, d.id, q(d.name), byteText(d.size), true);
}

}  // namespace vqkit
