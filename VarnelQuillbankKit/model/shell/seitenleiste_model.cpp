/*
 * Supplies a fixed sidebar whose rows never change in number; only the title of the root section
 * changes at run time. The row number decides everything: art sorts it into logo, heading or
 * section, and abschnitt maps it to an entry of kAlleAbschnitte. The reverse lookup and the
 * section list are searches over abschnitt, so the mapping is kept in one place. data and flags
 * build on the same two functions.
 */
#include "VarnelQuillbankKit/model/shell/seitenleiste_model.h"

#include <QSize>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

namespace {
// Row layout: 0 logo, 1 "Ablage", 2…7 its sections, 8 "Verwaltung", 9…10.
constexpr int kZeilen = 11;
}  // namespace

SeitenleisteModel::SeitenleisteModel(SessionModel* session, QObject* eltern)
    : QAbstractListModel(eltern), session_(session) {
  // Row 2 is the first section, the one titled with the root name, so no other row needs
  // repainting.
  connect(session, &SessionModel::rootNameChanged, this, [this] { emit dataChanged(index(2), index(2)); });
}

int SeitenleisteModel::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : kZeilen; }

SeitenleisteModel::Art SeitenleisteModel::art(int zeile) const {
  if (zeile == 0) return Art::logo;
  if (zeile == 1 || zeile == 8) return Art::kopf;
  return Art::abschnitt;
}

// Each heading shifts the index by one more: row 7 gives entry 5, row 9 gives entry 6, since row 8
// is a heading. The order of kAlleAbschnitte is thus the order on screen.
std::optional<AppSection> SeitenleisteModel::abschnitt(int zeile) const {
  if (zeile >= 2 && zeile <= 7) return kAlleAbschnitte[std::size_t(zeile - 2)];
  if (zeile >= 9 && zeile <= 10) return kAlleAbschnitte[std::size_t(zeile - 3)];
  return std::nullopt;
}

// Logo and headings yield nullopt, which equals no section, so they are passed over.
int SeitenleisteModel::zeileVon(AppSection a) const {
  for (int z = 0; z < kZeilen; ++z)
    if (abschnitt(z) == a) return z;
  return -1;
}

std::vector<AppSection> SeitenleisteModel::abschnitte() const {
  std::vector<AppSection> liste;
  for (int z = 0; z < kZeilen; ++z)
    if (const auto a = abschnitt(z)) liste.push_back(*a);
  return liste;
}

QVariant SeitenleisteModel::data(const QModelIndex& index, int rolle) const {
  const int z = index.row();
  if (!index.isValid() || z >= kZeilen) return {};
  // Answered before the split by kind, so that it works for the logo and headings too.
  if (rolle == ArtRolle) return int(art(z));
  if (art(z) == Art::logo) return rolle == Qt::SizeHintRole ? QVariant(QSize(160, 28 + 12)) : QVariant();
  if (art(z) == Art::kopf) {
    if (rolle == Qt::DisplayRole) return z == 1 ? QStringLiteral("Ablage") : QStringLiteral("Verwaltung");
    if (rolle == Qt::ForegroundRole) return sekundaerFarbe();
    return {};
  }
  const auto a = abschnitt(z);
  if (!a) return {};
  switch (rolle) {
    case Qt::DisplayRole: return abschnittsTitel(*a, wurzelName(*session_));
    case Qt::ToolTipRole: return tipText(abschnittsTitel(*a, wurzelName(*session_)));
    case AbschnittRolle: return rohwert(*a);
    default: return {};
  }
}

Qt::ItemFlags SeitenleisteModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Headings and the logo stay enabled but cannot become the selection.
  if (art(index.row()) == Art::abschnitt) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

}  // namespace vqkit
