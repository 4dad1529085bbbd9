/*
 * Flattens groups of files and folders into the rows of a list or grid: headings, single entries
 * or strips of several entries, and a footer with the count. New groups, a new search and a new
 * column count all end in neuAufbauen, which has baue compute the wanted rows, compares them with
 * the present ones by key, and applies the difference or resets the model. Rows hold positions,
 * not data; eintrag() and eintragVon() resolve them through the hit lists into the shared groups.
 * While a change is applied, rows marked alt still resolve into the previous groups.
 */
#include "VarnelQuillbankKit/model/basis/sammel_model.h"

#include "VarnelCore/sichtbarer_name.h"

// GCC 12 at -O3 reports the move of an empty std::optional<QString> inside
// QList's growth as "maybe uninitialized"; the optional is engaged-flag
// guarded, the report is false.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QHash>
#include <QTimeZone>
#include <utility>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"

namespace vqkit {

// An entry holds either a file or a folder. The readers below take the folder whenever there is no
// file, without a further check, so one of the two pointers must be set.
SammelEintrag::SammelEintrag(varnelcore::FileItem d, std::optional<QString> z)
    : dateiZeiger(std::make_shared<const varnelcore::FileItem>(std::move(d))), zusatz(std::move(z)) {}
SammelEintrag::SammelEintrag(varnelcore::Folder o, std::optional<QString> z)
    : ordnerZeiger(std::make_shared<const varnelcore::Folder>(std::move(o))), zusatz(std::move(z)) {}
// Takes a share in an existing record instead of copying it, which keeps long lists cheap to
// build.
SammelEintrag::SammelEintrag(std::shared_ptr<const varnelcore::FileItem> d, std::optional<QString> z)
    : dateiZeiger(std::move(d)), zusatz(std::move(z)) {}
SammelEintrag::SammelEintrag(std::shared_ptr<const varnelcore::Folder> o, std::optional<QString> z)
    : ordnerZeiger(std::move(o)), zusatz(std::move(z)) {}

namespace {
template <class T>
QList<SammelEintrag> ausListe(const Liste<T>& liste) {
  QList<SammelEintrag> aus;
  aus.reserve(static_cast<qsizetype>(liste.size()));
  const auto& geteilt = liste.geteilt();
  // Each entry points into the shared vector and keeps it alive.
  for (const T& r : *geteilt) aus.emplaceBack(std::shared_ptr<const T>(geteilt, &r));
  return aus;
}
}  // namespace

QList<SammelEintrag> eintraegeAus(const Liste<varnelcore::FileItem>& dateien) { return ausListe(dateien); }
QList<SammelEintrag> eintraegeAus(const Liste<varnelcore::Folder>& ordner) { return ausListe(ordner); }

qint64 SammelEintrag::id() const {
  if (auto* d = datei()) return d->id;
  return ordner()->id;
}

QString SammelEintrag::kennung() const {
  // The prefix keeps a file and a folder with the same number apart: "d12" and "o12".
  return (art() == Art::datei ? QStringLiteral("d") : QStringLiteral("o")) + QString::number(id());
}

QString SammelEintrag::name() const {
  if (auto* d = datei()) return QString::fromStdString(d->name);
  return QString::fromStdString(ordner()->name);
}

bool SammelEintrag::favorit() const {
  if (auto* d = datei()) return d->is_favorite;
  return ordner()->is_favorite;
}

QString namensFaltung(const QString& text) {
  // Decomposition splits "Ä" into "A" and a combining mark, and the loop drops the mark, so
  // "Ärger" becomes "arger". Names and search text are both folded, so each spelling finds the
  // other.
  const QString zerlegt = text.normalized(QString::NormalizationForm_D);
  QString ohne;
  ohne.reserve(zerlegt.size());
  for (QChar c : zerlegt)
    if (c.category() != QChar::Mark_NonSpacing) ohne += c;
  return ohne.toCaseFolded();
}

namespace {

QString suchText(const QString& suche) {
  qsizetype a = 0, e = suche.size();
  while (a < e && (suche[a] == u' ' || suche[a] == u'\t')) ++a;
  while (e > a && (suche[e - 1] == u' ' || suche[e - 1] == u'\t')) --e;
  return suche.mid(a, e - a);
}

}  // namespace

QList<SammelGruppe> gefilterteGruppen(const QList<SammelGruppe>& gruppen, const QString& suche) {
  const QString q = suchText(suche);
  // A blank search returns the groups untouched, empty ones included; with a search, groups
  // without a hit are left out.
  if (q.isEmpty()) return gruppen;
  const QString gefaltet = namensFaltung(q);
  QList<SammelGruppe> aus;
  for (const SammelGruppe& g : gruppen) {
    SammelGruppe neu{g.id, g.titel, {}};
    for (const SammelEintrag& e : g.eintraege)
      if (namensFaltung(e.name()).contains(gefaltet)) neu.eintraege << e;
    if (!neu.eintraege.isEmpty()) aus << std::move(neu);
  }
  return aus;
}

QString zugangsText(const varnelcore::FileItem& d, const std::optional<QString>& zusatz, const QDateTime& jetzt) {
  const QString name = QString::fromStdString(d.name);
  // The kind is taken from the unaltered name, since it depends on the extension; only the spoken
  // name goes through sichtbarerName.
  QStringList teile{varnelcore::sichtbarerName(name), dateityp(QString::fromStdString(d.mime_type), name).bezeichnung,
                    relativeDateText(QString::fromStdString(d.updated_at), true, jetzt), byteText(d.size)};
  if (zusatz) teile << *zusatz;
  return teile.join(QStringLiteral(", "));
}

QString zugangsText(const varnelcore::Folder& o, const std::optional<QString>& zusatz, const QDateTime& jetzt) {
  QStringList teile{varnelcore::sichtbarerName(QString::fromStdString(o.name)), QStringLiteral("Ordner"),
                    relativeDateText(QString::fromStdString(o.updated_at), true, jetzt)};
  if (zusatz) teile << *zusatz;
  return teile.join(QStringLiteral(", "));
}

QString zugangsText(const SammelEintrag& e, const QDateTime& jetzt) {
  if (const auto* d = e.datei()) return zugangsText(*d, e.zusatz, jetzt);
  return zugangsText(*e.ordner(), e.zusatz, jetzt);
}

QString objektAnzahlText(qint64 anzahl) {
  // Zero takes the plural: "0 Objekte".
  if (anzahl == 1) return QStringLiteral("1 Objekt");
  return QString::number(anzahl) + QStringLiteral(" Objekte");
}

QList<SammelGruppe> gruppiereNachDatum(const Liste<varnelcore::FileItem>& dateien, const QDateTime& jetzt) {
  // The order of the names matches the bucket numbers chosen below.
  static const char* const namen[] = {"Heute", "Gestern", "Letzte 7 Tage", "Letzte 30 Tage", "Früher"};
  QList<SammelEintrag> eimer[5];
  const QDate heute = jetzt.toTimeZone(QTimeZone::systemTimeZone()).date();
  const auto& geteilt = dateien.geteilt();
  for (const auto& datei : *geteilt) {
    // A file whose date cannot be read stays in the last bucket, "Früher", and is not lost.
    int e = 4;
    if (const auto d = parseServerDate(QString::fromStdString(datei.updated_at))) {
      const QDate tag = d->toTimeZone(QTimeZone::systemTimeZone()).date();
      if (tag.isValid() && heute.isValid()) {
        const qint64 tage = tag.daysTo(heute);
        // Today counts as the first day, so the limits are 6 and 29: 6 days ago is still "Letzte 7
        // Tage", 7 falls into "Letzte 30 Tage", and 30 into "Früher". Dates in the future give a
        // negative number and count as "Heute".
        e = tage <= 0 ? 0 : tage == 1 ? 1 : tage <= 6 ? 2 : tage <= 29 ? 3 : 4;
      }
    }
    eimer[e].emplaceBack(std::shared_ptr<const varnelcore::FileItem>(geteilt, &datei));
  }
  QList<SammelGruppe> aus;
  for (int i = 0; i < 5; ++i) {
    if (eimer[i].isEmpty()) continue;
    const QString n = QString::fromUtf8(namen[i]);
    // The title doubles as the id, so a date group is recognised as the same one after a rebuild.
    aus << SammelGruppe{n, n, std::move(eimer[i])};
  }
  return aus;
}

// ---- model -----------------------------------------------------------------

SammelModel::SammelModel(QObject* eltern)
    : ZeilenPlanModel(eltern), gruppen_(std::make_shared<const QList<SammelGruppe>>()) {}

void SammelModel::setGruppen(QList<SammelGruppe> gruppen) {
  // This must come before the rebuild: baue only compares the number of groups, so a new list with
  // as many groups would be searched by the old names.
  faltungen_.clear();
  neuAufbauen(std::make_shared<const QList<SammelGruppe>>(std::move(gruppen)));
}

void SammelModel::setSuche(const QString& suche) {
  if (suche == suche_) return;
  suche_ = suche;
  neuAufbauen(gruppen_);
}

void SammelModel::setSpalten(int spalten) {
  // Zero columns means a plain list with one row per entry; negative values are treated the same.
  spalten = std::max(spalten, 0);
  if (spalten == spalten_) return;
  spalten_ = spalten;
  neuAufbauen(gruppen_);
}

const SammelEintrag& SammelModel::eintrag(int gruppe, int i) const {
  // With a search, i counts hits: for the hits {2, 5}, i = 1 is the group's entry 5. Without a
  // search there is no hit list and i is the entry's own position.
  const auto& t = treffer_[static_cast<std::size_t>(gruppe)];
  return (*gruppen_)[gruppe].eintraege[t ? (*t)[static_cast<std::size_t>(i)] : i];
}

const SammelEintrag& SammelModel::eintragVon(const Zeile& z, int i) const {
  if (!z.alt) return eintrag(z.gruppe, i);
  const auto& t = altTreffer_[static_cast<std::size_t>(z.gruppe)];
  return (*altGruppen_)[z.gruppe].eintraege[t ? (*t)[static_cast<std::size_t>(i)] : i];
}

QString SammelModel::titelVon(const Zeile& z) const {
  return (*(z.alt ? altGruppen_ : gruppen_))[z.gruppe].titel.value_or(QString());
}

const SammelEintrag* SammelModel::eintragIn(int row, int spalte) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  const Zeile& z = zeile(row);
  if (z.art != ZeilenArt::eintrag && z.art != ZeilenArt::streifen) return nullptr;
  // The last strip of a group may be shorter than the column count, so places behind its last
  // entry give null. A plain entry row has only column 0.
  if (spalte < 0 || spalte >= z.anzahl) return nullptr;
  // The pointer leads into the current group list; do not keep it beyond a change of the groups.
  return &eintragVon(z, z.von + spalte);
}

QString SammelModel::gruppenTitel(int gruppe) const { return (*gruppen_)[gruppe].titel.value_or(QString()); }

QList<SammelGruppe> SammelModel::gefilterteGruppen() const { return vqkit::gefilterteGruppen(*gruppen_, suche_); }

void SammelModel::baue(const QList<SammelGruppe>& gruppen, Treffer& treffer, std::vector<Zeile>& zeilen,
                        qint64& gezeigt) {
  // No list means that no search is active; an empty list means that the group was searched
  // without a hit.
  treffer.assign(static_cast<std::size_t>(gruppen.size()), std::nullopt);
  zeilen.clear();
  gezeigt = 0;
  const QString q = suchText(suche_);
  const QString gefaltet = q.isEmpty() ? QString() : namensFaltung(q);
  if (!q.isEmpty() && faltungen_.size() != static_cast<std::size_t>(gruppen.size())) {
    // Names are folded once per list, on its first search.
    faltungen_.resize(static_cast<std::size_t>(gruppen.size()));
    for (qsizetype g = 0; g < gruppen.size(); ++g) {
      auto& f = faltungen_[static_cast<std::size_t>(g)];
      f.reserve(static_cast<std::size_t>(gruppen[g].eintraege.size()));
      for (const SammelEintrag& e : gruppen[g].eintraege) f.push_back(namensFaltung(e.name()));
    }
  }
  for (int g = 0; g < gruppen.size(); ++g) {
    int n = static_cast<int>(gruppen[g].eintraege.size());
    if (!q.isEmpty()) {
      std::vector<int> t;
      // The folded names stand in the order of the group's entries, so a position found here can
      // be used directly in eintraege.
      const auto& f = faltungen_[static_cast<std::size_t>(g)];
      for (int i = 0; i < n; ++i)
        if (f[static_cast<std::size_t>(i)].contains(gefaltet)) t.push_back(i);
      n = static_cast<int>(t.size());
      treffer[static_cast<std::size_t>(g)] = std::move(t);
      if (n == 0) continue;  // a group left without entries is dropped
    }
    gezeigt += n;
    // The heading depends on the title being set, not on its text; a group without one starts
    // directly with its entries.
    if (gruppen[g].titel) zeilen.push_back({ZeilenArt::ueberschrift, g, 0, 0});
    if (spalten_ == 0) {
      for (int i = 0; i < n; ++i) zeilen.push_back({ZeilenArt::eintrag, g, i, 1});
    } else {
      // Seven entries in three columns give strips starting at 0, 3 and 6 with 3, 3 and 1 entries.
      // The start counts shown entries, so with a search it is a place in the hit list.
      for (int i = 0; i < n; i += spalten_) zeilen.push_back({ZeilenArt::streifen, g, i, std::min(spalten_, n - i)});
    }
  }
  // The footer belongs to no group; its -1 must not be used as an index. An empty result has no
  // rows at all.
  if (gezeigt > 0) zeilen.push_back({ZeilenArt::fuss, -1, 0, 0});
}

namespace {

// What identifies a row across two builds: its kind, its group (by id), and
// the entry (a file or a folder by id) or the strip's first place.
struct ZeilenSchluessel {
  int art;
  int gruppe;
  // Files and folders are numbered separately as far as this key is concerned: the same id may
  // stand for one of each.
  bool ordner;
  qint64 id;
  bool operator==(const ZeilenSchluessel&) const = default;
};

struct ZeilenSchluesselHash {
  std::size_t operator()(const ZeilenSchluessel& k) const noexcept {
    // Equal keys hash alike because the same four fields are used; a collision is settled by
    // operator==.
    std::size_t h = std::hash<qint64>()(k.id);
    h ^= (static_cast<std::size_t>(k.gruppe) * 0x9e3779b97f4a7c15ULL) + (static_cast<std::size_t>(k.art) << 1) +
         (k.ordner ? 1u : 0u);
    return h;
  }
};

bool gleicherEintrag(const SammelEintrag& a, const SammelEintrag& b) {
  if (a.zusatz != b.zusatz) return false;
  // Sharing the same record settles the matter before the full comparison of all fields. A file
  // and a folder are never equal.
  if (a.datei() || b.datei()) return a.datei() && b.datei() && (a.datei() == b.datei() || *a.datei() == *b.datei());
  return a.ordner() && b.ordner() && (a.ordner() == b.ordner() || *a.ordner() == *b.ordner());
}

}  // namespace

void SammelModel::neuAufbauen(std::shared_ptr<const QList<SammelGruppe>> gruppen) {
  Treffer treffer;
  std::vector<Zeile> neu;
  qint64 gezeigt = 0;
  // This writes to local variables, apart from the folded names, so the rows on show are still
  // intact while the difference is worked out.
  baue(*gruppen, treffer, neu, gezeigt);

  // Groups are told apart by their ids in both builds.
  QHash<QString, int> nummern;
  // Numbers are handed out in order of first appearance and shared by both lists: old groups a, b
  // and new groups b, c give {0, 1} and {1, 2}, so b is recognised although its position changed.
  auto nummernVon = [&](const QList<SammelGruppe>& gs) {
    std::vector<int> nr;
    nr.reserve(static_cast<std::size_t>(gs.size()));
    for (const SammelGruppe& g : gs) {
      auto it = nummern.constFind(g.id);
      if (it == nummern.cend()) it = nummern.insert(g.id, int(nummern.size()));
      nr.push_back(it.value());
    }
    return nr;
  };
  const std::vector<int> altNr = nummernVon(*gruppen_), neuNr = nummernVon(*gruppen);
  auto schluessel = [](const Zeile& z, const std::vector<int>& nr, auto&& eintragFuer) {
    switch (z.art) {
      case ZeilenArt::ueberschrift: return ZeilenSchluessel{0, nr[std::size_t(z.gruppe)], false, 0};
      case ZeilenArt::eintrag: {
        const SammelEintrag& e = eintragFuer(z);
        return ZeilenSchluessel{1, nr[std::size_t(z.gruppe)], e.art() == SammelEintrag::Art::ordner, e.id()};
      }
      // A strip is known by its first place, not by its entries. If entries shift, the strip stays
      // the same row and is reported as changed further down.
      case ZeilenArt::streifen: return ZeilenSchluessel{2, nr[std::size_t(z.gruppe)], false, z.von};
      case ZeilenArt::fuss: break;
    }
    return ZeilenSchluessel{3, -1, false, 0};
  };
  // Does the work of eintrag() for the new groups and hits, which are not yet in the members.
  auto neuerEintrag = [&](const Zeile& z, int i) -> const SammelEintrag& {
    const auto& t = treffer[static_cast<std::size_t>(z.gruppe)];
    return (*gruppen)[z.gruppe].eintraege[t ? (*t)[static_cast<std::size_t>(i)] : i];
  };
  const ZeilenPlan p = planeZeilen<ZeilenSchluessel, ZeilenSchluesselHash>(
      int(zeilen_.size()), int(neu.size()),
      [&](int i) {
        const Zeile& z = zeilen_[std::size_t(i)];
        return schluessel(z, altNr, [&](const Zeile& x) -> const SammelEintrag& { return eintrag(x.gruppe, x.von); });
      },
      [&](int j) {
        const Zeile& z = neu[std::size_t(j)];
        return schluessel(z, neuNr, [&](const Zeile& x) -> const SammelEintrag& { return neuerEintrag(x, x.von); });
      });

  // If no plan of steps is possible or it would take too many, the model is reset. Views then lose
  // their selection and current row, so this is the fallback.
  if (!p.geht || p.schritte > kHoechsteZeilenSchritte) {
    beginResetModel();
    gruppen_ = std::move(gruppen);
    treffer_ = std::move(treffer);
    zeilen_ = std::move(neu);
    gezeigt_ = gezeigt;
    endResetModel();
    return;
  }

  // The rows before stay readable until each is replaced.
  altGruppen_ = std::exchange(gruppen_, std::move(gruppen));
  // Rows, hits and groups belong together: old rows must be resolved with the old hits, even when
  // a search or column change keeps the same group list.
  altTreffer_ = std::exchange(treffer_, std::move(treffer));
  altGezeigt_ = std::exchange(gezeigt_, gezeigt);
  // From here on the remaining rows read the old data, also when a view asks for them between two
  // steps.
  for (Zeile& z : zeilen_) z.alt = true;
  const int mitte = p.vorne;
  // The positions given to the callbacks count from mitte and include the last row, hence the + 1
  // on the end iterators.
  planAnwenden(
      p, mitte,
      [&](int a, int e) { zeilen_.erase(zeilen_.begin() + mitte + a, zeilen_.begin() + mitte + e + 1); },
      [&](const std::vector<int>& nachZeile) {
        const int k = int(nachZeile.size());
        // The copy is needed because writing in place would overwrite rows not yet moved.
        // nachZeile[r] is the new place of row r: {2, 0, 1} sends the first row to the end and
        // moves the other two up.
        std::vector<Zeile> ordnung(zeilen_.begin() + mitte, zeilen_.begin() + mitte + k);
        for (int r = 0; r < k; ++r) zeilen_[std::size_t(mitte + nachZeile[std::size_t(r)])] = ordnung[std::size_t(r)];
      },
      [&](int a, int e) {
        // Inserted rows come from neu without the alt mark, so they read the new data at once.
        zeilen_.insert(zeilen_.begin() + mitte + a, neu.begin() + mitte + a, neu.begin() + mitte + e + 1);
      });

  // Rows that stayed but show something else now.
  std::vector<std::pair<int, int>> geaendert;
  for (std::size_t r = 0; r < zeilen_.size(); ++r) {
    const Zeile& vorher = zeilen_[r];
    // Rows inserted just now were announced by the insertion and need no change message.
    if (!vorher.alt) continue;
    const Zeile& jetzt = neu[r];
    // A differing count already means a change, and it also keeps the loop below from reading past
    // the end of the shorter strip.
    bool gleich = vorher.anzahl == jetzt.anzahl;
    switch (jetzt.art) {
      case ZeilenArt::ueberschrift: gleich = titelVon(vorher) == gruppenTitel(jetzt.gruppe); break;
      case ZeilenArt::fuss: gleich = altGezeigt_ == gezeigt_; break;
      case ZeilenArt::eintrag:
      case ZeilenArt::streifen:
        for (int i = 0; gleich && i < jetzt.anzahl; ++i)
          gleich = gleicherEintrag(eintragVon(vorher, vorher.von + i), eintrag(jetzt.gruppe, jetzt.von + i));
        break;
    }
    if (gleich) continue;
    const int z = int(r);
    // Neighbouring rows are joined into one range: changes in rows 4, 5 and 6 are reported once as
    // 4 to 6.
    if (!geaendert.empty() && geaendert.back().second == z - 1) geaendert.back().second = z;
    else geaendert.push_back({z, z});
  }
  // The order matters: the last rows marked alt must be gone before the old groups and hits are
  // released, and views are told only then, so that they read the new data.
  zeilen_ = std::move(neu);
  altGruppen_.reset();
  // Swapping with an empty list also gives back the memory, which clear() would not promise.
  Treffer().swap(altTreffer_);
  geaendertMelden(geaendert);
}

int SammelModel::rowCount(const QModelIndex& eltern) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return eltern.isValid() ? 0 : static_cast<int>(zeilen_.size());
}

Qt::ItemFlags SammelModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  const ZeilenArt art = zeile(index.row()).art;
  // Headings and the footer are neither enabled nor selectable, so a selection contains entries or
  // strips only.
  if (art == ZeilenArt::ueberschrift || art == ZeilenArt::fuss) return Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant SammelModel::data(const QModelIndex& index, int rolle) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Zeile& z = zeile(index.row());
  if (rolle == ArtRolle) return static_cast<int>(z.art);
  if (rolle != Qt::DisplayRole && rolle != Qt::AccessibleTextRole) return {};
  switch (z.art) {
    case ZeilenArt::ueberschrift: return titelVon(z);
    // A footer still marked alt shows the old count, so it matches the other old rows until the
    // change is complete.
    case ZeilenArt::fuss: return objektAnzahlText(z.alt ? altGezeigt_ : gezeigt_);
    case ZeilenArt::eintrag: {
      const SammelEintrag& e = eintragVon(z, z.von);
      if (rolle == Qt::DisplayRole) return varnelcore::sichtbarerName(e.name());
      // The present moment is taken at each query, so "Heute" and "Gestern" fit the time of
      // reading, not that of the last rebuild.
      return zugangsText(e, QDateTime::currentDateTimeUtc());
    }
    case ZeilenArt::streifen: {
      // A strip holds several entries, so it gives no single accessible text; its joined names
      // serve the display role.
      if (rolle == Qt::AccessibleTextRole) return {};
      QStringList namen;
      for (int i = 0; i < z.anzahl; ++i) namen << varnelcore::sichtbarerName(eintragVon(z, z.von + i).name());
      return namen.join(QStringLiteral(", "));
    }
  }
  return {};
}

}  // namespace vqkit
