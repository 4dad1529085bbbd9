#include "VarnelQuillbankKit/shell/dateien_ansicht.h"

#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/farbschema.h"
#include "VarnelQuillbankKit/session/session_model.h"
#include "VarnelQuillbankKit/shell/app_section.h"

namespace vqkit {

namespace {

void ordnerLaden(SessionModel* s, qint64 id) {
  [](QPointer<SessionModel> s, qint64 id) -> QCoro::Task<> {
    if (!s) co_return;
    auto lauf = s->reloadFolder(id);
    co_await lauf;
  }(s, id);
}

}  // namespace

QWidget* dateienAnsicht(SessionModel* session, std::optional<qint64> sprung, std::function<void()> sprungGenommen,
                        QWidget* eltern) {
  auto* w = new QWidget(eltern);
  w->setObjectName(rohwert(AppSection::dateien));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  auto* liste = new QListWidget(w);
  liste->setObjectName(QStringLiteral("ordner-inhalt"));
  liste->setFrameShape(QFrame::NoFrame);
  liste->setUniformItemSizes(true);
  l->addWidget(liste);
  auto fuellen = [session, liste] {
    liste->clear();
    const QIcon ordner = Symbol::icon(QStringLiteral("folder.fill"), standardFarbe(Standardfarbe::blau));
    const QIcon datei = Symbol::icon(QStringLiteral("doc"), sekundaerFarbe());
    for (const auto& o : session->folders()) {
      auto* item = new QListWidgetItem(ordner, QString::fromStdString(o.name), liste);
      item->setData(Qt::UserRole, QVariant::fromValue<qint64>(o.id));
    }
    for (const auto& d : session->files()) new QListWidgetItem(datei, QString::fromStdString(d.name), liste);
  };
  QObject::connect(session, &SessionModel::foldersChanged, w, fuellen);
  QObject::connect(session, &SessionModel::filesChanged, w, fuellen);
  QObject::connect(liste, &QListWidget::itemActivated, w, [session](QListWidgetItem* item) {
    const QVariant id = item->data(Qt::UserRole);
    if (id.isValid()) ordnerLaden(session, id.toLongLong());
  });
  fuellen();
  if (sprung) {
    if (*sprung != session->currentFolderId()) ordnerLaden(session, *sprung);
    if (sprungGenommen) sprungGenommen();
  }
  return w;
}

}  // namespace vqkit
