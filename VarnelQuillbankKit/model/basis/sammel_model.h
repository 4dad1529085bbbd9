#pragma once
// The entries and groups of a grouped collection, its search filter, the
// date buckets of the recent files, and the flat model that a list or a
// tile view shows: heading rows, entry rows (or strips of tiles) and a
// footer row.

#include "VarnelQuillbankKit/model/basis/zeilen_plan_model.h"
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/session/liste.h"

namespace vqkit {

struct SammelEintrag {
  enum class Art { ordner, datei };
  // The record, shared with the list it came from: a collection of 100,000
  // entries copies no record.
  std::shared_ptr<const varnelcore::Folder> ordnerZeiger;
  std::shared_ptr<const varnelcore::FileItem> dateiZeiger;
  std::optional<QString> zusatz;

  SammelEintrag(varnelcore::FileItem d, std::optional<QString> z);
  SammelEintrag(varnelcore::Folder o, std::optional<QString> z);
  SammelEintrag(std::shared_ptr<const varnelcore::FileItem> d, std::optional<QString> z);
  SammelEintrag(std::shared_ptr<const varnelcore::Folder> o, std::optional<QString> z);
  // Without an extra fact (no optional is moved: the common, bulk case).
  explicit SammelEintrag(std::shared_ptr<const varnelcore::FileItem> d) : dateiZeiger(std::move(d)) {}
  explicit SammelEintrag(std::shared_ptr<const varnelcore::Folder> o) : ordnerZeiger(std::move(o)) {}

  Art art() const { return dateiZeiger ? Art::datei : Art::ordner; }
  const varnelcore::Folder* ordner() const { return ordnerZeiger.get(); }
  const varnelcore::FileItem* datei() const { return dateiZeiger.get(); }
  qint64 id() const;
  // "d" and the file id, or "o" and the folder id: a file and a folder with
  // the same number stay distinct.
  QString kennung() const;
  QString name() const;
  bool favorit() const;
};

// Entries for every record of a session list, sharing its records.
QList<SammelEintrag> eintraegeAus(const Liste<varnelcore::FileItem>& dateien);
QList<SammelEintrag> eintraegeAus(const Liste<varnelcore::Folder>& ordner);

struct SammelGruppe {
  QString id;
  std::optional<QString> titel;  // none: no heading
  QList<SammelEintrag> eintraege;
};

// The form names are compared in: canonically decomposed, without
// non-spacing marks, case-folded ("Übersicht" → "ubersicht").
QString namensFaltung(const QString& text);

// The groups shown for a search text: all of them (empty ones too) for a
// text that is blank after trimming spaces and tabs; otherwise the entries
// whose name contains the text (ignoring case and diacritics), and only the
// groups left with entries.
QList<SammelGruppe> gefilterteGruppen(const QList<SammelGruppe>& gruppen, const QString& suche);

// What a screen reader reads for a file or a folder: what its row or tile
// shows, in order: the name, the kind, the date and, for a file, the size,
// then an extra fact ("Bericht.pdf, PDF-Dokument, Heute, 14:03, 1,2 MB").
QString zugangsText(const varnelcore::FileItem& datei, const std::optional<QString>& zusatz, const QDateTime& jetzt);
QString zugangsText(const varnelcore::Folder& ordner, const std::optional<QString>& zusatz, const QDateTime& jetzt);
QString zugangsText(const SammelEintrag& eintrag, const QDateTime& jetzt);

// "1 Objekt", else "<n> Objekte".
QString objektAnzahlText(qint64 anzahl);

// The recent files in the buckets "Heute", "Gestern", "Letzte 7 Tage",
// "Letzte 30 Tage", "Früher" by calendar days in the user's time zone;
// empty buckets are left out, each keeps the given order.
QList<SammelGruppe> gruppiereNachDatum(const Liste<varnelcore::FileItem>& dateien, const QDateTime& jetzt);

class SammelModel : public ZeilenPlanModel {
  Q_OBJECT
 public:
  enum class ZeilenArt { ueberschrift, eintrag, streifen, fuss };
  enum Rolle { ArtRolle = Qt::UserRole + 1 };

  struct Zeile {
    ZeilenArt art;
    int gruppe;
    int von;     // first shown entry of the row (index into the shown entries of the group)
    int anzahl;  // entries in the row
    bool alt = false;  // while new rows are applied: a row of the rows before
  };

  explicit SammelModel(QObject* eltern = nullptr);

  void setGruppen(QList<SammelGruppe> gruppen);
  const QList<SammelGruppe>& gruppen() const { return *gruppen_; }
  void setSuche(const QString& suche);
  const QString& suche() const { return suche_; }
  // Tiles per strip; 0 shows one entry per row (the list).
  void setSpalten(int spalten);
  int spalten() const { return spalten_; }

  // The groups shown now (after the search), as gefilterteGruppen gives them.
  QList<SammelGruppe> gefilterteGruppen() const;
  // Entries shown after the search.
  qint64 gezeigteAnzahl() const { return gezeigt_; }

  const Zeile& zeile(int row) const { return zeilen_[static_cast<std::size_t>(row)]; }
  // The i-th shown entry of a group.
  const SammelEintrag& eintrag(int gruppe, int i) const;
  // The entry of a list row, or the entry at position `spalte` of a strip.
  const SammelEintrag* eintragIn(int row, int spalte = 0) const;
  QString gruppenTitel(int gruppe) const;

  int rowCount(const QModelIndex& eltern = {}) const override;
  // Headings and the footer are text: neither enabled nor selectable.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Qt::AccessibleTextRole: a heading's title, the footer's count, an
  // entry's zugangsText; a strip has none (each tile is read on its own).
  QVariant data(const QModelIndex& index, int rolle) const override;

 private:
  using Treffer = std::vector<std::optional<std::vector<int>>>;
  // Builds the rows for the groups and applies them in place: rows that
  // left and new rows as ranges, a new order as one layout change, changed
  // rows as dataChanged; a change of more than a few hundred ranges resets.
  void neuAufbauen(std::shared_ptr<const QList<SammelGruppe>> gruppen);
  void baue(const QList<SammelGruppe>& gruppen, Treffer& treffer, std::vector<Zeile>& zeilen, qint64& gezeigt);
  const SammelEintrag& eintragVon(const Zeile& z, int i) const;
  QString titelVon(const Zeile& z) const;

  std::shared_ptr<const QList<SammelGruppe>> gruppen_;
  // While new rows are applied: what the rows marked `alt` refer to.
  std::shared_ptr<const QList<SammelGruppe>> altGruppen_;
  Treffer altTreffer_;
  qint64 altGezeigt_ = 0;
  // Folded names, made on the first search and kept for this list.
  mutable std::vector<std::vector<QString>> faltungen_;
  QString suche_;
  int spalten_ = 0;
  // Per group the shown entries: none = all of them.
  std::vector<std::optional<std::vector<int>>> treffer_;
  std::vector<Zeile> zeilen_;
  qint64 gezeigt_ = 0;
};

}  // namespace vqkit
