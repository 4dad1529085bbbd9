/*
 * Lists what the account has shared with others and offers to withdraw a share. Rows come straight
 * from the session's list by index; laden starts the load, and sharedByMeChanged has the rows
 * shown again. Withdrawing runs from menue through a confirmation to unshare, while zuWiderrufen_
 * holds the share in question. Thumbnails are asked for while painting, and their arrival triggers
 * a repaint.
 */
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"

#include <QListView>
#include <QPainter>

#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

QList<MenueAktion> vonMirGeteiltMenue(const varnelcore::SharedEntry& e,
                                      std::function<void(varnelcore::Share)> widerrufen) {
  // An entry without a share has nothing to withdraw and gets no menu.
  if (!e.share) return {};
  // A copy, as the entry may be replaced while the menu is open.
  const varnelcore::Share s = *e.share;
  return {{QStringLiteral("Freigabe widerrufen"), QStringLiteral("person.badge.minus"), false,
           [s, widerrufen] { widerrufen(s); }}};
}

SharedByMeView::SharedByMeView(SessionModel* s, QWidget* eltern)
    : ListenAbschnitt(s,
                      new LeerZustand(QStringLiteral("Nichts freigegeben"), QStringLiteral("square.and.arrow.up"),
                                      QStringLiteral("Was du mit anderen teilst, steht hier — und lässt sich hier "
                                                     "zurücknehmen."),
                                      nullptr),
                      eltern) {
  setObjectName(rohwert(AppSection::vonMirGeteilt));
  liste_->setAccessibleName(abschnittsTitel(AppSection::vonMirGeteilt, QString()));
  abruf_ = std::make_unique<SessionThumbnailAbruf>(s);
  lader_ = std::make_unique<ThumbnailLader>(abruf_.get());
  // A picture's arrival repaints the whole viewport, which runs zeichne again; qOverload picks
  // update without arguments.
  connect(lader_.get(), &ThumbnailLader::bildDa, liste_->viewport(), qOverload<>(&QWidget::update));
  connect(s, &SessionModel::sharedByMeChanged, this, &SharedByMeView::neuZeigen);
  neuZeigen();
}

// The loader was given a pointer to abruf_ and goes first.
SharedByMeView::~SharedByMeView() { lader_.reset(); }

QString SharedByMeView::tooltip(int z) const {
  const auto& e = session_->sharedByMe()[std::size_t(z)];
  const auto zweite = geteiltZeile(e);
  return geteiltName(e) + (zweite ? QStringLiteral("\n") + *zweite : QString());
}

int SharedByMeView::zeilen() const { return int(session_->sharedByMe().size()); }
bool SharedByMeView::leer() const { return session_->sharedByMe().empty(); }

void SharedByMeView::laden() {
  QPointer<SessionModel> s(session_);
  starte([s] { return s->loadSharedByMe(); });
}

QList<MenueAktion> SharedByMeView::menue(int zeile) {
  if (zeile < 0 || zeile >= zeilen()) return {};
  return vonMirGeteiltMenue(session_->sharedByMe()[std::size_t(zeile)], [this](varnelcore::Share share) {
    zuWiderrufen_ = share;
    // The confirming callback holds its own copy of the id, so clearing zuWiderrufen_ does not
    // affect it.
    fragen(QStringLiteral("Freigabe widerrufen?"), widerrufenNachricht(share), QStringLiteral("Widerrufen"),
           [this, id = share.id] {
             QPointer<SessionModel> s(session_);
             starte([s, id] { return s->unshare(id); });
           },
           [this] { zuWiderrufen_.reset(); });
  });
}

void SharedByMeView::zeichne(QPainter& p, const QRect& rahmen, int zeile) {
  if (zeile >= zeilen()) return;
  const auto& e = session_->sharedByMe()[std::size_t(zeile)];
  const QRectF r = QRectF(rahmen).adjusted(16, 2, -16, -2);
  const double k = zeilenVorschauKante();
  const QRectF bild(r.left(), r.center().y() - k / 2, k, k);
  if (e.file) {
    // The file's thumbnail once it is there (mitBild), its type icon before.
    const auto vorschau = lader_->bild(e.file->id, e.file->current_version, e.file->has_thumbnail);
    zeichneDateiVorschau(p, bild, *e.file, vorschau ? &*vorschau : nullptr, std::nullopt);
  } else {
    // Also reached by an entry with neither file nor folder.
    zeichneOrdnerSymbol(p, bild);
  }
  const double x = bild.right() + 14;
  // With r from 16 to 384 and k = 40 the picture ends at 56, the text starts at 70 and is 306
  // wide; the lower limit of 1 keeps a narrow row's width positive.
  const QRectF text(x, r.top(), std::max(1.0, r.right() - x - 8), r.height());
  // Negating folder ids keeps them apart from equal file ids: file 7 gives 7, folder 7 gives -7,
  // neither gives 0.
  const qint64 schluessel = e.file ? e.file->id : e.folder ? -e.folder->id : 0;
  textSpalte(p, text, schluessel, geteiltName(e), geteiltZeile(e).value_or(QString()), true);
}

}  // namespace vqkit
