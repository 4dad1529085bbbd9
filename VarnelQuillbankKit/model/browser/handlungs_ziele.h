#pragma once
// The requests the file-action controller holds for its presenter: the
// detail sheet's target and first page, a share target, a pending move or
// copy, and a rename.

#include <QString>
#include <QUrl>
#include <QList>
#include <optional>
#include <variant>

#include "VarnelQuillbankKit/model/detail/unterseite.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {


// The item (and first page) of the detail sheet.
struct Infoziel {
  std::variant<varnelcore::FileItem, varnelcore::Folder> element;
  std::optional<Unterseite> unterseite;

  static Infoziel datei(varnelcore::FileItem d, std::optional<Unterseite> u = {}) { return {std::move(d), u}; }
  static Infoziel ordner(varnelcore::Folder o, std::optional<Unterseite> u = {}) { return {std::move(o), u}; }
  const varnelcore::FileItem* alsDatei() const { return std::get_if<varnelcore::FileItem>(&element); }
  const varnelcore::Folder* alsOrdner() const { return std::get_if<varnelcore::Folder>(&element); }
  // "d<id>" or "o<id>"; the page is not part of it.
  QString kennung() const {
    if (const auto* d = alsDatei()) return QStringLiteral("d") + QString::number(d->id);
    return QStringLiteral("o") + QString::number(alsOrdner()->id);
  }
};

// A local file offered for sharing.
struct TeilenZiel {
  QUrl url;
  QString kennung() const { return url.toString(); }
  friend bool operator==(const TeilenZiel&, const TeilenZiel&) = default;
};

// A pending move (bewegen) or copy of the selection.
struct Zielwahl {
  bool bewegen = false;
  std::vector<SessionModel::Auswahl> auswahl;
  // "true-o1,d2": equal texts are the same pending choice.
  QString kennung() const {
    QStringList teile;
    for (const auto& a : auswahl) teile << (a.istOrdner ? QStringLiteral("o") : QStringLiteral("d")) + QString::number(a.id);
    return (bewegen ? QStringLiteral("true-") : QStringLiteral("false-")) + teile.join(u',');
  }
  friend bool operator==(const Zielwahl&, const Zielwahl&) = default;
};

// The item whose rename alert is open; art is "file" or "folder".
struct Umbenennen {
  QString art;
  qint64 id = 0;
  QString name;
  friend bool operator==(const Umbenennen&, const Umbenennen&) = default;
};

}  // namespace vqkit
Q_DECLARE_METATYPE(vqkit::Infoziel)
Q_DECLARE_METATYPE(vqkit::TeilenZiel)
Q_DECLARE_METATYPE(vqkit::Zielwahl)
Q_DECLARE_METATYPE(vqkit::Umbenennen)
