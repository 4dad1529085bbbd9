/*
 * Builds the context menus for one file or one folder. Both begin with the shared control group
 * and its submenu, then add the entries that suit their kind. The entries capture a copy of the
 * record as it was when the menu was built, and those that call the controller hold it through a
 * QPointer and do nothing once it is gone. Object names stay the same where the visible text
 * changes with the record's state.
 */
#include "VarnelQuillbankKit/browser/kontextmenues.h"

#include <QPointer>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"

namespace vqkit {

using varnelcore::FileItem;
using varnelcore::Folder;

namespace {
// Adds one action and ties its function to the menu as context, so the connection ends with the
// menu. The icon is coloured with the menu's text colour at this moment; a later palette change
// does not recolour it.
QAction* eintrag(QMenu* m, const QString& text, const char* symbol, QString name, std::function<void()> tun) {
  auto* a = m->addAction(Symbol::icon(QString::fromLatin1(symbol), m->palette().color(QPalette::Text)), text);
  a->setObjectName(std::move(name));
  QObject::connect(a, &QAction::triggered, m, std::move(tun));
  return a;
}

// The controller's copy, move and delete calls take a list of objects, so a single one is wrapped:
// eins(true, 7) is a list holding folder 7.
std::vector<SessionModel::Auswahl> eins(bool istOrdner, qint64 id) { return {SessionModel::Auswahl{istOrdner, id}}; }

// The three entries of the control group, then its separator.
void steuerGruppe(QMenu* m, QPointer<DateiHandlungen> h, std::vector<SessionModel::Auswahl> auswahl,
                  const std::optional<FileItem>& datei, const std::optional<Folder>& ordner) {
  // The flag in Zielwahl tells the two entries apart: false copies, true moves. Neither acts at
  // once; they set the request for a target, with the selection attached.
  eintrag(m, QStringLiteral("Kopieren"), "doc.on.doc", QStringLiteral("kopieren"), [h, auswahl] {
    if (h) h->setZielwahl(Zielwahl{false, auswahl});
  });
  eintrag(m, QStringLiteral("Bewegen"), "folder", QStringLiteral("bewegen"), [h, auswahl] {
    if (h) h->setZielwahl(Zielwahl{true, auswahl});
  });
  QMenu* teilen = teilenMenue(h, datei, ordner, m);
  // addMenu does not take ownership of the submenu. It is deleted with the outer menu because that
  // was passed as its parent.
  m->addMenu(teilen);
  m->addSeparator();
}
}  // namespace

// Expects either a file or a folder, with the other one empty, as steuerGruppe passes them on. The
// entries capture copies of both optionals, since the arguments may be temporaries that are gone
// long before an entry is clicked.
QMenu* teilenMenue(DateiHandlungen* handlungen, const std::optional<FileItem>& datei, const std::optional<Folder>& ordner,
                   QWidget* eltern) {
  QPointer<DateiHandlungen> h(handlungen);
  auto* m = new QMenu(QStringLiteral("Teilen"), eltern);
  m->setObjectName(QStringLiteral("TeilenMenue"));
  m->setIcon(Symbol::icon(QStringLiteral("square.and.arrow.up"), m->palette().color(QPalette::Text)));
  eintrag(m, QStringLiteral("Link kopieren"), "link", QStringLiteral("linkKopieren"), [h, datei, ordner] {
    if (h) h->linkKopieren(datei, ordner);
  });
  eintrag(m, QStringLiteral("Mit Personen teilen …"), "person.badge.plus", QStringLiteral("mitPersonen"), [h, datei, ordner] {
    if (!h) return;
    // Opens the detail sheet directly on its sharing page, where "Informationen" in the outer
    // menus names no page.
    if (datei) h->setInfo(Infoziel::datei(*datei, Unterseite::teilen));
    if (ordner) h->setInfo(Infoziel::ordner(*ordner, Unterseite::teilen));
  });
  // Offered for files and left out for folders. The file is taken out of the optional here, so the
  // entry itself holds a plain FileItem.
  if (datei)
    eintrag(m, QStringLiteral("Kopie senden …"), "square.and.arrow.up.on.square", QStringLiteral("kopieSenden"),
            [h, d = *datei] {
              if (h) h->kopieSenden(d);
            });
  return m;
}

// A null controller still gives a complete menu, whose controller entries then do nothing. The
// menu belongs to eltern and is returned without being shown.
QMenu* dateiKontextmenue(DateiHandlungen* handlungen, const FileItem& datei, std::function<void(qint64)> imOrdnerZeigen,
                         QWidget* eltern) {
  QPointer<DateiHandlungen> h(handlungen);
  auto* m = new Kontextmenue(eltern);
  m->setObjectName(QStringLiteral("DateiKontextmenue"));
  const auto auswahl = eins(false, datei.id);
  const QString name = QString::fromStdString(datei.name);
  steuerGruppe(m, h, auswahl, datei, std::nullopt);
  // An empty function leaves out the entry together with its separator, so no two separators
  // follow each other.
  if (imOrdnerZeigen) {
    eintrag(m, QStringLiteral("Im umschließenden Ordner anzeigen"), "folder", QStringLiteral("imOrdnerZeigen"),
            [f = std::move(imOrdnerZeigen), id = datei.folder_id] { f(id); });
    m->addSeparator();
  }
  eintrag(m, QStringLiteral("Übersicht"), "eye", QStringLiteral("uebersicht"), [h, datei] {
    if (h) h->oeffnen(datei, h->vorschauZeigen());
  });
  eintrag(m, QStringLiteral("Sichern unter …"), "arrow.down.circle", QStringLiteral("sichernUnter"), [h, datei] {
    if (h) h->sichern(datei);
  });
  m->addSeparator();
  eintrag(m, QStringLiteral("Informationen"), "info.circle", QStringLiteral("informationen"), [h, datei] {
    if (h) h->setInfo(Infoziel::datei(datei));
  });
  eintrag(m, QStringLiteral("Umbenennen"), "pencil", QStringLiteral("umbenennen"), [h, datei, name] {
    if (!h) return;
    // The name is written before the request, so whatever reacts to the request already finds the
    // text to edit.
    h->setNeuerName(name);
    h->setUmbenennen(Umbenennen{QStringLiteral("file"), datei.id, name});
  });
  eintrag(m, QStringLiteral("Duplizieren"), "plus.square.on.square", QStringLiteral("duplizieren"),
          [h, auswahl, ziel = datei.folder_id] {
            // Duplicating is a copy into the folder the file already lies in: file 12 in folder 5
            // is copied with target 5.
            if (h) h->kopieren(auswahl, ziel);
          });
  eintrag(m, QStringLiteral("Neuer Ordner mit Objekt"), "folder.badge.plus", QStringLiteral("neuerOrdnerMit"),
          [h, auswahl, ziel = datei.folder_id] {
            if (h) h->neuerOrdnerMit(auswahl, ziel);
          });
  m->addSeparator();
  // Text and symbol show the state at the time of building. The call passes kind and id but no
  // wanted state, so the controller decides which way to switch.
  eintrag(m, datei.is_favorite ? QStringLiteral("Aus Favoriten entfernen") : QStringLiteral("Zu Favoriten"),
          datei.is_favorite ? "star.slash" : "star", QStringLiteral("favorit"), [h, id = datei.id] {
            if (h) h->favoritUmschalten(QStringLiteral("file"), id);
          });
  eintrag(m, datei.is_locked ? QStringLiteral("Entsperren") : QStringLiteral("Sperren"),
          datei.is_locked ? "lock.open" : "lock", QStringLiteral("sperren"), [h, datei] {
            if (h) h->sperrenUmschalten(datei);
          });
  eintrag(m, QStringLiteral("Fassungen …"), "clock.arrow.circlepath", QStringLiteral("fassungen"), [h, datei] {
    if (h) h->setInfo(Infoziel::datei(datei, Unterseite::fassungen));
  });
  eintrag(m, QStringLiteral("Tags …"), "tag", QStringLiteral("tags"), [h, datei] {
    if (h) h->setInfo(Infoziel::datei(datei, Unterseite::tags));
  });
  m->addSeparator();
  // The selection is built from kind and id alone, so the name is handed over beside it.
  LoeschKnopf::eintrag(m, QStringLiteral("Löschen"), QStringLiteral("trash"), QStringLiteral("loeschen"),
                       [h, auswahl, name] {
                         if (h) h->inPapierkorb(auswahl, name);
                       });
  return m;
}

// A folder takes precedence; without one the entry has to hold a file, whose pointer is
// dereferenced unchecked. For folders imOrdnerZeigen is dropped, because their menu has no such
// entry.
QMenu* eintragsKontextmenue(DateiHandlungen* h, const SammelEintrag& eintrag,
                            std::function<void(qint64)> imOrdnerZeigen, QWidget* eltern) {
  if (const auto* o = eintrag.ordner()) return ordnerKontextmenue(h, *o, eltern);
  return dateiKontextmenue(h, *eintrag.datei(), std::move(imOrdnerZeigen), eltern);
}

// Follows the file menu but has no entries for preview, saving, locking, versions or tags. Calls
// that take a kind as text say "folder" here instead of "file".
QMenu* ordnerKontextmenue(DateiHandlungen* handlungen, const Folder& ordner, QWidget* eltern) {
  QPointer<DateiHandlungen> h(handlungen);
  auto* m = new Kontextmenue(eltern);
  m->setObjectName(QStringLiteral("OrdnerKontextmenue"));
  const auto auswahl = eins(true, ordner.id);
  const QString name = QString::fromStdString(ordner.name);
  steuerGruppe(m, h, auswahl, std::nullopt, ordner);
  eintrag(m, QStringLiteral("Informationen"), "info.circle", QStringLiteral("informationen"), [h, ordner] {
    if (h) h->setInfo(Infoziel::ordner(ordner));
  });
  eintrag(m, QStringLiteral("Umbenennen"), "pencil", QStringLiteral("umbenennen"), [h, ordner, name] {
    if (!h) return;
    h->setNeuerName(name);
    h->setUmbenennen(Umbenennen{QStringLiteral("folder"), ordner.id, name});
  });
  // A folder without a parent has no place to put the copy, so the entry is missing there.
  // Otherwise the parent is the target, read now and kept in the entry.
  if (ordner.parent_id)
    eintrag(m, QStringLiteral("Duplizieren"), "plus.square.on.square", QStringLiteral("duplizieren"),
            [h, auswahl, ziel = *ordner.parent_id] {
              if (h) h->kopieren(auswahl, ziel);
            });
  eintrag(m, ordner.is_favorite ? QStringLiteral("Aus Favoriten entfernen") : QStringLiteral("Zu Favoriten"),
          ordner.is_favorite ? "star.slash" : "star", QStringLiteral("favorit"), [h, id = ordner.id] {
            if (h) h->favoritUmschalten(QStringLiteral("folder"), id);
          });
  m->addSeparator();
  LoeschKnopf::eintrag(m, QStringLiteral("Löschen"), QStringLiteral("trash"), QStringLiteral("loeschen"),
                       [h, auswahl, name] {
                         if (h) h->inPapierkorb(auswahl, name);
                       });
  return m;
}

}  // namespace vqkit
