/*
 * Lists the versions of a file as focusable rows, marks the current one and offers saving and
 * restoring in each row's menu. The constructor connects the model's signals to a deferred
 * rebuild, builds once and then starts loading. Both menu actions end in coroutines that share
 * ownership of the model but hold the detail view only weakly, so they can finish after the view
 * is gone. Restoring goes through a confirmation question first; saving starts at once.
 */
#include "VarnelQuillbankKit/detail/fassungen_seite.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

namespace {
// Shift+F10 on a focused row asks for its menu, as the Menu key does.
class MenueTaste : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true consumes the key press; everything else goes on to the row. The modifiers must
  // be exactly Shift, so Ctrl+Shift+F10 is not taken.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_F10 || k->modifiers() != Qt::ShiftModifier) return false;
    // The cast is unchecked: this filter may be installed on widgets only, as aufbauen() does with
    // its rows.
    auto* w = static_cast<QWidget*>(o);
    // The signal carries a position in the widget's own coordinates, hence rect() and not
    // geometry().
    emit w->customContextMenuRequested(w->rect().center());
    return true;
  }
};
}  // namespace

using namespace seite;

namespace {

// All parameters are taken by value, because the coroutine continues after its caller has
// returned; a reference to the version could dangle by then.
QCoro::Task<> fassungSichern(std::shared_ptr<DetailModel> m, varnelcore::FileVersion v, QString name,
                             QPointer<FileDetailView> blatt) {
  auto ablage = m->saveVersionToTemporaryFile(v, name);
  auto pfad = co_await ablage;
  // The view is checked after the wait, since it may have been destroyed in the meantime. Without
  // a path nothing is handed over.
  if (pfad && blatt) blatt->ablegen(*pfad);
}

QCoro::Task<> fassungWiederherstellen(std::shared_ptr<DetailModel> m, qint64 id, QPointer<FileDetailView> blatt) {
  auto lauf = m->restoreVersion(id);
  const auto ausgang = co_await lauf;
  // A failure is not passed to the view. Any other outcome is, with true for `fertig` and false
  // for the rest, so the view can tell a finished restore from one that succeeded differently.
  if (ausgang != DetailModel::Wiederherstellung::fehlgeschlagen && blatt)
    blatt->fassungWiederhergestellt(ausgang == DetailModel::Wiederherstellung::fertig);
}

}  // namespace

FassungenSeite::FassungenSeite(std::shared_ptr<DetailModel> model, FileDetailView* blatt, QWidget* eltern)
    : ListenSeite(std::move(model), eltern), blatt_(blatt) {
  setObjectName(QStringLiteral("FassungenSeite"));
  connect(model_.get(), &DetailModel::versionsChanged, this, &FassungenSeite::spaeterAufbauen);
  connect(model_.get(), &DetailModel::busyChanged, this, &FassungenSeite::spaeterAufbauen);
  if (blatt_) connect(blatt_, &FileDetailView::ablegenAngeboten, this, [] {});
  // A save or restore that fails says so here, where it was chosen.
  oben()->addWidget(fehlerAbschnitt(model_));
  aufbauen();
  starte([m = model_] { return m->loadVersions(); });
}

void FassungenSeite::aufbauen() {
  zeilenLeeren();
  // Without a view, or when it knows no current version, this stays empty: no row is then marked
  // as current and every row offers restoring.
  const auto aktuelle = blatt_ ? blatt_->aktuelleFassung() : std::nullopt;
  const auto& versionen = model_->versions();
  if (versionen.empty()) {
    if (!model_->busy()) zeilen()->addWidget(platzhalter(QStringLiteral("Keine Fassungen"),
                                                         QStringLiteral("clock.arrow.circlepath")));
    return;
  }
  for (const auto& v : versionen) {
    // The comparison uses the version number, the one shown in the title, whereas restoring
    // identifies the version by its id.
    const bool aktuell = aktuelle && *aktuelle == v.version_nr;
    auto* zeile = new QWidget;
    // The name also serves as the selector of the row's style sheet below, so it has to differ
    // between rows. Version 3 gives "fassung-3" and the rule "QWidget#fassung-3:focus", which
    // leaves the labels inside the row without a border.
    zeile->setObjectName(QStringLiteral("fassung-%1").arg(v.version_nr));
    auto* h = new QHBoxLayout(zeile);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    h->addWidget(aktuell ? symbolLabel(QStringLiteral("checkmark.circle.fill"), Gestaltung::instanz().akzent(), 22)
                         : symbolLabel(QStringLiteral("clock"), sekundaerFarbe(), 22));
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(2);
    QString titel = QStringLiteral("Fassung ") + QString::number(v.version_nr);
    if (aktuell) titel += QStringLiteral(" · aktuell");
    auto* t = textLabel(titel, TextStil::body, primaerFarbe());
    t->setObjectName(QStringLiteral("titel"));
    spalte->addWidget(t);
    QStringList teile{longRelativeDateText(q(v.created_at)), byteText(v.size)};
    if (v.created_by_name) teile << q(*v.created_by_name);
    spalte->addWidget(textLabel(teile.join(QStringLiteral(" · ")), TextStil::subheadline, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    // A keyboard user reaches the row too: it takes the focus (a ring shows
    // it), and the Menu key or Shift+F10 opens its menu like a right click.
    zeile->setFocusPolicy(Qt::StrongFocus);
    // Screen readers get the whole row as one name, built from the same parts as the visible
    // labels but separated by commas.
    zeile->setAccessibleName(titel + QStringLiteral(", ") + teile.join(QStringLiteral(", ")));
    zeile->setAttribute(Qt::WA_StyledBackground);
    zeile->setStyleSheet(QStringLiteral("QWidget#%1:focus { border: 2px solid palette(highlight); border-radius: 6px; }")
                             .arg(zeile->objectName()));
    // The row is the filter's parent, so the filter is deleted together with it at the next
    // rebuild.
    zeile->installEventFilter(new MenueTaste(zeile));
    // The version is copied into the lambdas, because `v` refers into the model's list, which a
    // reload may change before an action is chosen.
    imMenue(zeile, [this, v, aktuell](QMenu& m) {
      m.addAction(Symbol::icon(QStringLiteral("arrow.down.circle"), Gestaltung::instanz().akzent()),
                  QStringLiteral("Sichern"), this, [this, v] { sichern(v); });
      if (!aktuell)
        m.addAction(Symbol::icon(QStringLiteral("arrow.uturn.backward"), standardFarbe(Standardfarbe::orange)),
                    QStringLiteral("Wiederherstellen"), this, [this, v] { wiederherstellenFragen(v); });
    });
    zeilen()->addWidget(zeile);
  }
  zeilen()->addWidget(fusszeile(QStringLiteral(
      "Rechtsklick oder Menütaste auf eine Fassung, um sie herunterzuladen oder wiederherzustellen.")));
}

void FassungenSeite::sichern(const varnelcore::FileVersion& v) {
  // The file's name wins over the folder's; if the model has neither, the name is passed on empty.
  QString name;
  if (model_->file()) name = q(model_->file()->name);
  else if (model_->folder()) name = q(model_->folder()->name);
  fassungSichern(model_, v, name, blatt_);
}

void FassungenSeite::wiederherstellenFragen(const varnelcore::FileVersion& v) {
  // Remembers which version the question is about; the last callback below clears it again.
  wiederherstellen_ = v;
  const qint64 id = v.id;
  // The confirming callback captures model, id and view but not the page, so the restore does not
  // depend on the page still existing. The last callback does touch a member of the page and
  // therefore checks a QPointer first.
  rueckfrage_ = rueckfrageOeffnen(
      this, QStringLiteral("Diese Fassung wiederherstellen?"),
      QStringLiteral("Sie wird als neue, aktuelle Fassung angelegt; die bisherige bleibt erhalten."),
      QStringLiteral("Fassung ") + QString::number(v.version_nr) + QStringLiteral(" wiederherstellen"), false,
      [m = model_, id, b = blatt_] { fassungWiederherstellen(m, id, b); },
      [self = QPointer<FassungenSeite>(this)] {
        if (self) self->wiederherstellen_.reset();
      });
}

}  // namespace vqkit
