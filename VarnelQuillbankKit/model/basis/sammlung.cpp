/*
 * Wraps file and folder records as entries, groups and filters them, and flattens the groups into
 * rows for a list or tile view. Entries point at shared records, so grouping and filtering copy
 * pointers rather than records. A change of groups, search text or column count ends in
 * neuAufbauen, which derives the hit lists, the rows and the shown total together. Rows store a
 * group number and a position among the shown entries; eintrag turns these into an entry through
 * the hit lists, so rows and hit lists are valid only as a pair.
 */
#include "VarnelQuillbankKit/model/basis/sammlung.h"

// GCC 12 at -O3 reports the move of an empty std::optional<QString> inside
// QList's growth as "maybe uninitialized"; the optional is engaged-flag
// guarded, the report is false.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QTimeZone>

#include "VarnelQuillbankKit/model/basis/datum.h"

namespace vqkit {

SammelEintrag::SammelEintrag(varnelcore::FileItem d, std::optional<QString> z)
    : dateiZeiger(std::make_shared<const varnelcore::FileItem>(std::move(d))), zusatz(std::move(z)) {}
SammelEintrag::SammelEintrag(varnelcore::Folder o, std::optional<QString> z)
    : ordnerZeiger(std::make_shared<const varnelcore::Folder>(std::move(o))), zusatz(std::move(z)) {}
SammelEintrag::SammelEintrag(std::shared_ptr<const varnelcore::FileItem> d, std::optional<QString> z)
    : dateiZeiger(std::move(d)), zusatz(std::move(z)) {}
SammelEintrag::SammelEintrag(std::shared_ptr<const varnelcore::Folder> o, std::optional<QString> z)
    : ordnerZeiger(std::move(o)), zusatz(std::move(z)) {}

namespace {
// The pointers share ownership of the list's whole vector, so a single surviving entry keeps all
// its records in memory.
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

// Needs one of the two pointers to be set: without a file, the folder is dereferenced unchecked.
// name and favorit rely on the same rule.
qint64 SammelEintrag::id() const {
  if (auto* d = datei()) return d->id;
  return ordner()->id;
}

QString SammelEintrag::kennung() const {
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

// Decomposing has to come first: a precomposed "é" is one letter, and only after the split into
// "e" and an accent can the loop drop the accent.
QString namensFaltung(const QString& text) {
  const QString zerlegt = text.normalized(QString::NormalizationForm_D);
  QString ohne;
  ohne.reserve(zerlegt.size());
  for (QChar c : zerlegt)
    if (c.category() != QChar::Mark_NonSpacing) ohne += c;
  return ohne.toCaseFolded();
}

namespace {

// Only the ends are trimmed; blanks between words stay part of the search. For an all-blank text
// the first loop runs to the end, a equals e, and the result is empty.
QString suchText(const QString& suche) {
  qsizetype a = 0, e = suche.size();
  while (a < e && (suche[a] == u' ' || suche[a] == u'\t')) ++a;
  while (e > a && (suche[e - 1] == u' ' || suche[e - 1] == u'\t')) --e;
  return suche.mid(a, e - a);
}

}  // namespace

QList<SammelGruppe> gefilterteGruppen(const QList<SammelGruppe>& gruppen, const QString& suche) {
  const QString q = suchText(suche);
  if (q.isEmpty()) return gruppen;
  // A text made only of combining marks folds to an empty string, which every name contains, so
  // all entries then match.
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

QString objektAnzahlText(qint64 anzahl) {
  if (anzahl == 1) return QStringLiteral("1 Objekt");
  return QString::number(anzahl) + QStringLiteral(" Objekte");
}

QList<SammelGruppe> gruppiereNachDatum(const Liste<varnelcore::FileItem>& dateien, const QDateTime& jetzt) {
  static const char* const namen[] = {"Heute", "Gestern", "Letzte 7 Tage", "Letzte 30 Tage", "Früher"};
  QList<SammelEintrag> eimer[5];
  const QDate heute = jetzt.toTimeZone(QTimeZone::systemTimeZone()).date();
  const auto& geteilt = dateien.geteilt();
  for (const auto& datei : *geteilt) {
    // Files whose date cannot be parsed stay in the last bucket.
    int e = 4;
    if (const auto d = parseServerDate(QString::fromStdString(datei.updated_at))) {
      const QDate tag = d->toTimeZone(QTimeZone::systemTimeZone()).date();
      if (tag.isValid() && heute.isValid()) {
        // Counts calendar days, not spans of 24 hours: a file changed at 23:59 is one day old two
        // minutes later. Seen from 10 March, 4 March is 6 days back and falls in "Letzte 7 Tage",
        // while 3 March is 7 days back and falls in "Letzte 30 Tage". A date in the future gives a
        // negative count and lands in "Heute".
        const qint64 tage = tag.daysTo(heute);
        e = tage <= 0 ? 0 : tage == 1 ? 1 : tage <= 6 ? 2 : tage <= 29 ? 3 : 4;
      }
    }
    eimer[e].emplaceBack(std::shared_ptr<const varnelcore::FileItem>(geteilt, &datei));
  }
  QList<SammelGruppe> aus;
  for (int i = 0; i < 5; ++i) {
    if (eimer[i].isEmpty()) continue;
    const QString n = QString::fromUtf8(namen[i]);
    aus << SammelGruppe{n, n, std::move(eimer[i])};
  }
  return aus;
}

// ---- model -----------------------------------------------------------------

SammelModell::SammelModell(QObject* eltern)
    : QAbstractListModel(eltern), gruppen_(std::make_shared<const QList<SammelGruppe>>()) {}

void SammelModell::setGruppen(QList<SammelGruppe> gruppen) {
  gruppen_ = std::make_shared<const QList<SammelGruppe>>(std::move(gruppen));
  // neuAufbauen recognises usable folded names only by the number of groups, so names of the
  // former list must go, or a new list with as many groups would be searched by them.
  faltungen_.clear();
  neuAufbauen();
}

void SammelModell::setSuche(const QString& suche) {
  if (suche == suche_) return;
  suche_ = suche;
  neuAufbauen();
}

void SammelModell::setSpalten(int spalten) {
  // Zero selects the list form, and a negative count would make the strip loop step backwards.
  spalten = std::max(spalten, 0);
  if (spalten == spalten_) return;
  spalten_ = spalten;
  neuAufbauen();
}

// i counts shown entries. With hits {2, 5}, i = 1 gives entry 5 of the group; without a hit list i
// is the index itself. The reference points into the current groups and ends with the next
// setGruppen.
const SammelEintrag& SammelModell::eintrag(int gruppe, int i) const {
  const auto& t = treffer_[static_cast<std::size_t>(gruppe)];
  return (*gruppen_)[gruppe].eintraege[t ? (*t)[static_cast<std::size_t>(i)] : i];
}

const SammelEintrag* SammelModell::eintragIn(int row, int spalte) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  const Zeile& z = zeile(row);
  // Must precede the lookup, since the footer carries group -1.
  if (z.art != ZeilenArt::eintrag && z.art != ZeilenArt::streifen) return nullptr;
  if (spalte < 0 || spalte >= z.anzahl) return nullptr;
  return &eintrag(z.gruppe, z.von + spalte);
}

QString SammelModell::gruppenTitel(int gruppe) const { return (*gruppen_)[gruppe].titel.value_or(QString()); }

QList<SammelGruppe> SammelModell::gefilterteGruppen() const { return vqkit::gefilterteGruppen(*gruppen_, suche_); }

void SammelModell::neuAufbauen() {
  beginResetModel();
  const auto& gruppen = *gruppen_;
  // No hit list means that all entries of the group are shown, which spares an index vector when
  // there is no search.
  treffer_.assign(static_cast<std::size_t>(gruppen.size()), std::nullopt);
  zeilen_.clear();
  gezeigt_ = 0;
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
      const auto& f = faltungen_[static_cast<std::size_t>(g)];
      for (int i = 0; i < n; ++i)
        if (f[static_cast<std::size_t>(i)].contains(gefaltet)) t.push_back(i);
      n = static_cast<int>(t.size());
      treffer_[static_cast<std::size_t>(g)] = std::move(t);
      // Only a search drops a group; without one, an empty group that has a title still gets its
      // heading.
      if (n == 0) continue;  // a group left without entries is dropped
    }
    gezeigt_ += n;
    if (gruppen[g].titel) zeilen_.push_back({ZeilenArt::ueberschrift, g, 0, 0});
    if (spalten_ == 0) {
      for (int i = 0; i < n; ++i) zeilen_.push_back({ZeilenArt::eintrag, g, i, 1});
    } else {
      // The last strip takes what is left: 7 entries in 3 columns give strips from 0, 3 and 6 with
      // 3, 3 and 1 entries.
      for (int i = 0; i < n; i += spalten_) zeilen_.push_back({ZeilenArt::streifen, g, i, std::min(spalten_, n - i)});
    }
  }
  if (gezeigt_ > 0) zeilen_.push_back({ZeilenArt::fuss, -1, 0, 0});
  endResetModel();
}

int SammelModell::rowCount(const QModelIndex& eltern) const {
  return eltern.isValid() ? 0 : static_cast<int>(zeilen_.size());
}

QVariant SammelModell::data(const QModelIndex& index, int rolle) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Zeile& z = zeile(index.row());
  if (rolle == ArtRolle) return static_cast<int>(z.art);
  if (rolle != Qt::DisplayRole && rolle != Qt::AccessibleTextRole) return {};
  switch (z.art) {
    case ZeilenArt::ueberschrift: return gruppenTitel(z.gruppe);
    case ZeilenArt::fuss: return objektAnzahlText(gezeigt_);
    case ZeilenArt::eintrag: {
      const SammelEintrag& e = eintrag(z.gruppe, z.von);
      if (rolle == Qt::DisplayRole || !e.zusatz) return e.name();
      // Assistive technology reads the row as one element.
      return e.name() + QStringLiteral(", ") + *e.zusatz;
    }
    case ZeilenArt::streifen: {
      QStringList namen;
      for (int i = 0; i < z.anzahl; ++i) namen << eintrag(z.gruppe, z.von + i).name();
      return namen.join(QStringLiteral(", "));
    }
  }
  return {};
}

}  // namespace vqkit
