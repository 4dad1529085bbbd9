#pragma once
// How a list model applies a new row list in place: the rows are matched by
// a key (the record's id, or what identifies a heading), the common head and
// tail by position, the middle through a hash, so any change costs O(n).
// The plan's steps are announced in the order a model must carry them out:
// the rows that left (last range first), the new order of the rows that
// stay (one layout change), then the new rows (first range first, so
// everything above a range is in place when it is announced).

#include <QAbstractItemModel>
#include <QModelIndexList>

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vqkit {

struct ZeilenPlan {
  bool geht = true;  // false: a key appears twice, the rows cannot be matched
  int vorne = 0;     // rows matched by position at the head …
  int hinten = 0;    // … and at the tail
  std::vector<char> bleibt;  // per old middle row: still there
  std::vector<int> altIn;    // per new middle row: its old middle row, or -1
  bool umgeordnet = false;
  int schritte = 0;  // ranges to announce

  bool leer() const { return schritte == 0; }
};

// Above this many ranges a reset costs the views less than the ranges.
inline constexpr int kHoechsteZeilenSchritte = 100;

// alt(i) and neu(j) give the key of old row i (of n) and new row j (of m).
template <class Schluessel, class Hash = std::hash<Schluessel>, class Alt, class Neu>
ZeilenPlan planeZeilen(int n, int m, Alt alt, Neu neu) {
  ZeilenPlan p;
  int v = 0;
  while (v < n && v < m && alt(v) == neu(v)) ++v;
  int h = 0;
  while (h < n - v && h < m - v && alt(n - 1 - h) == neu(m - 1 - h)) ++h;
  p.vorne = v;
  p.hinten = h;
  const int an = n - v - h, nn = m - v - h;
  p.bleibt.assign(std::size_t(an), 0);
  p.altIn.assign(std::size_t(nn), -1);
  if (an > 0 && nn > 0) {
    std::unordered_map<Schluessel, int, Hash> index;
    index.reserve(std::size_t(an));
    for (int i = 0; i < an; ++i)
      if (!index.emplace(alt(v + i), i).second) {
        p.geht = false;
        return p;
      }
    int letzter = -1;
    for (int j = 0; j < nn; ++j) {
      const auto it = index.find(neu(v + j));
      if (it == index.end()) continue;
      const int i = it->second;
      if (p.bleibt[std::size_t(i)]) {
        p.geht = false;
        return p;
      }
      p.bleibt[std::size_t(i)] = 1;
      p.altIn[std::size_t(j)] = i;
      if (i < letzter) p.umgeordnet = true;
      letzter = i;
    }
  }
  for (int i = 0; i < an; ++i)
    if (!p.bleibt[std::size_t(i)] && (i == 0 || p.bleibt[std::size_t(i - 1)])) ++p.schritte;
  for (int j = 0; j < nn; ++j)
    if (p.altIn[std::size_t(j)] < 0 && (j == 0 || p.altIn[std::size_t(j - 1)] >= 0)) ++p.schritte;
  if (p.umgeordnet) ++p.schritte;
  return p;
}

// Runs the plan's steps; rows are counted from the first middle row.
//   entferne(a, e): the current rows a..e leave;
//   ordne(nachZeile): the r-th staying row goes to place nachZeile[r];
//   fuege(a, e): the new middle rows a..e come in at a..e.
template <class Entferne, class Ordne, class Fuege>
void laufePlan(const ZeilenPlan& p, Entferne entferne, Ordne ordne, Fuege fuege) {
  const int an = int(p.bleibt.size()), nn = int(p.altIn.size());
  for (int i = an - 1; i >= 0;) {
    if (p.bleibt[std::size_t(i)]) {
      --i;
      continue;
    }
    int a = i;
    while (a > 0 && !p.bleibt[std::size_t(a - 1)]) --a;
    entferne(a, i);
    i = a - 1;
  }
  if (p.umgeordnet) {
    std::vector<int> neuePos(std::size_t(an), -1);
    int k = 0;
    for (int j = 0; j < nn; ++j)
      if (p.altIn[std::size_t(j)] >= 0) neuePos[std::size_t(p.altIn[std::size_t(j)])] = k++;
    std::vector<int> nachZeile;
    nachZeile.reserve(std::size_t(k));
    for (int i = 0; i < an; ++i)
      if (p.bleibt[std::size_t(i)]) nachZeile.push_back(neuePos[std::size_t(i)]);
    ordne(nachZeile);
  }
  for (int j = 0; j < nn;) {
    if (p.altIn[std::size_t(j)] >= 0) {
      ++j;
      continue;
    }
    int e = j;
    while (e + 1 < nn && p.altIn[std::size_t(e + 1)] < 0) ++e;
    fuege(j, e);
    j = e + 1;
  }
}

// For a reorder of the rows from `mitte` on (row mitte + r goes to
// mitte + nachZeile[r]): the persistent indexes that move and where to, as
// changePersistentIndexList takes them.
template <class Index>
std::pair<QModelIndexList, QModelIndexList> verschobeneIndizes(const QModelIndexList& persistente, int mitte,
                                                                const std::vector<int>& nachZeile, Index index) {
  const int k = int(nachZeile.size());
  QModelIndexList von, nach;
  for (const QModelIndex& i : persistente) {
    const int r = i.row() - mitte;
    if (r < 0 || r >= k) continue;
    von << i;
    nach << index(mitte + nachZeile[std::size_t(r)]);
  }
  return {von, nach};
}

// A new list of records set against the list shown before, matched by id:
// the plan of ranges and the rows of the new list whose record changed
// (first and last row of each run). Made where the new list is built (off
// the GUI thread), so that a model showing the earlier list applies it in
// O(changes) instead of matching and comparing every record itself.
struct ListenAbgleich {
  ZeilenPlan plan;
  std::vector<std::pair<int, int>> geaendert;
  bool gleich() const { return plan.leer() && geaendert.empty(); }
};

template <class T>
ListenAbgleich gleicheListenAb(const std::vector<T>& alt, const std::vector<T>& neu) {
  ListenAbgleich a;
  a.plan = planeZeilen<std::int64_t>(
      int(alt.size()), int(neu.size()), [&](int i) { return alt[std::size_t(i)].id; },
      [&](int j) { return neu[std::size_t(j)].id; });
  if (!a.plan.geht) return a;
  const ZeilenPlan& p = a.plan;
  auto vergleiche = [&](int i, int j) {
    if (alt[std::size_t(i)] == neu[std::size_t(j)]) return;
    if (!a.geaendert.empty() && a.geaendert.back().second == j - 1) a.geaendert.back().second = j;
    else a.geaendert.push_back({j, j});
  };
  for (int j = 0; j < p.vorne; ++j) vergleiche(j, j);
  for (int j = 0; j < int(p.altIn.size()); ++j)
    if (p.altIn[std::size_t(j)] >= 0) vergleiche(p.vorne + p.altIn[std::size_t(j)], p.vorne + j);
  const int n = int(alt.size()), m = int(neu.size());
  for (int h = p.hinten; h > 0; --h) vergleiche(n - h, m - h);
  return a;
}

}  // namespace vqkit
