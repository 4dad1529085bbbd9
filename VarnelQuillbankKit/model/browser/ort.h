#pragma once
// Navigation targets of the folder browser: a folder (OrdnerZiel) and one
// entry of the browser's path (Ort).

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace vqkit {

// A folder to show: id 0 is the storage root, whose name is empty.
struct OrdnerZiel {
  qint64 id = 0;
  QString name;
  friend bool operator==(const OrdnerZiel&, const OrdnerZiel&) = default;
};

inline size_t qHash(const OrdnerZiel& z, size_t seed = 0) noexcept { return qHashMulti(seed, z.id, z.name); }

// One entry of the navigation path: a folder page, the favourites or the trash.
struct Ort {
  enum class Art { ordner, favoriten, papierkorb };
  Art art = Art::ordner;
  OrdnerZiel ziel;  // only for Art::ordner

  static Ort ordner(OrdnerZiel z) { return {Art::ordner, std::move(z)}; }
  static Ort favoriten() { return {Art::favoriten, {}}; }
  static Ort papierkorb() { return {Art::papierkorb, {}}; }
  bool istOrdner() const { return art == Art::ordner; }

  friend bool operator==(const Ort& a, const Ort& b) {
    return a.art == b.art && (a.art != Art::ordner || a.ziel == b.ziel);
  }
};

inline size_t qHash(const Ort& o, size_t seed = 0) noexcept {
  return o.istOrdner() ? qHashMulti(seed, int(o.art), o.ziel.id, o.ziel.name) : qHashMulti(seed, int(o.art));
}

using Pfad = QList<Ort>;

}  // namespace vqkit
