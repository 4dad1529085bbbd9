/*
 * Builds the sharing menus and the sheet for a local file. The sheet puts the file menu behind its
 * share button, while the link menu is returned for a caller to show. The menu actions carry
 * copies of what they need, and mail links and copying go through mailtoUrl and textKopieren.
 */
#include "platform/teilen/teilen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vq::teilen {

QMenu* dateiMenue(const QUrl& datei, QWidget* eltern) {
  auto* m = new QMenu(eltern);
  m->setObjectName(QStringLiteral("TeilenMenue"));
  auto* zeigen = m->addAction(QStringLiteral("Im Dateimanager zeigen"));
  QObject::connect(zeigen, &QAction::triggered, m, [datei] {
    // Opens the folder, not the file itself: for "/a/b.pdf" that is "/a".
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(datei.toLocalFile()).absolutePath()));
  });
  return m;
}

// The encoded text is made once and captured by both actions, so the copied link and the mailed
// one are the same.
QMenu* linkMenue(const QUrl& link, const QString& name, QWidget* eltern) {
  auto* m = new QMenu(eltern);
  m->setObjectName(QStringLiteral("TeilenMenue"));
  // The encoded form: decoded, a "%20" would become a blank that ends the
  // link in a mail or a chat.
  const QString text = QString::fromLatin1(link.toEncoded());
  QObject::connect(m->addAction(QStringLiteral("Link kopieren")), &QAction::triggered, m,
                   [text] { textKopieren(text); });
  QObject::connect(m->addAction(QStringLiteral("Per E-Mail senden …")), &QAction::triggered, m,
                   [text, name] { QDesktopServices::openUrl(mailtoUrl(name, text)); });
  return m;
}

TeilenBlatt::TeilenBlatt(const QUrl& datei, QWidget* eltern) : QDialog(eltern) {
  setObjectName(QStringLiteral("TeilenBlatt"));
  setWindowTitle(QStringLiteral("Teilen"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(24, 24, 24, 24);
  spalte->setSpacing(16);
  auto* name = new QLabel(datei.fileName(), this);
  // A name from outside: plain text, cut off rather than widening the sheet.
  name->setTextFormat(Qt::PlainText);
  // An explicit minimum replaces the label's own, which would be the full width of the name.
  name->setMinimumWidth(1);
  QFont f = name->font();
  f.setBold(true);
  name->setFont(f);
  name->setAlignment(Qt::AlignCenter);
  spalte->addWidget(name);
  auto* teilen = new QToolButton(this);
  teilen->setObjectName(QStringLiteral("TeilenKnopf"));
  teilen->setText(QStringLiteral("Teilen …"));
  // The button has no action of its own, so a click opens the menu at once.
  teilen->setPopupMode(QToolButton::InstantPopup);
  // setMenu does not take ownership; the button as parent deletes the menu.
  teilen->setMenu(dateiMenue(datei, teilen));
  spalte->addWidget(teilen, 0, Qt::AlignCenter);
  auto* schliessen = new QPushButton(QStringLiteral("Schließen"), this);
  schliessen->setObjectName(QStringLiteral("TeilenSchliessen"));
  connect(schliessen, &QPushButton::clicked, this, &QDialog::reject);
  spalte->addWidget(schliessen, 0, Qt::AlignCenter);
}

}  // namespace vq::teilen
