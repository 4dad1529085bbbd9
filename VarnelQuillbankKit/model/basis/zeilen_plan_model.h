#pragma once
// The list models that change by ranges (the grouped collection, the folder
// page's rows) carry out a ZeilenPlan here, the one place that announces its
// steps to the views: rows removed, one layout change for the rows that
// stay in a new order (their persistent indexes moved along), rows
// inserted, then the rows whose content changed.

#include <QAbstractListModel>

#include <utility>
#include <vector>

#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"

namespace vqkit {

class ZeilenPlanModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

 protected:
  // Runs the plan on the rows from `mitte` on (the first middle row). The
  // callbacks change the model's own storage while the step is announced:
  //   entferne(a, e): the middle rows a..e leave;
  //   ordne(nachZeile): the r-th staying middle row goes to nachZeile[r];
  //   fuege(a, e): the new middle rows a..e come in at a..e.
  template <class Entferne, class Ordne, class Fuege>
  void planAnwenden(const ZeilenPlan& p, int mitte, Entferne entferne, Ordne ordne, Fuege fuege) {
    laufePlan(
        p,
        [&](int a, int e) {
          beginRemoveRows({}, mitte + a, mitte + e);
          entferne(a, e);
          endRemoveRows();
        },
        [&](const std::vector<int>& nachZeile) {
          emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
          ordne(nachZeile);
          const auto [von, nach] =
              verschobeneIndizes(persistentIndexList(), mitte, nachZeile, [this](int z) { return index(z); });
          changePersistentIndexList(von, nach);
          emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        },
        [&](int a, int e) {
          beginInsertRows({}, mitte + a, mitte + e);
          fuege(a, e);
          endInsertRows();
        });
  }

  // Announces the runs of changed rows (first and last row of each, counted
  // from `versatz`); beyond kHoechsteZeilenSchritte runs, one span over all.
  void geaendertMelden(const std::vector<std::pair<int, int>>& laeufe, int versatz = 0) {
    if (laeufe.empty()) return;
    if (int(laeufe.size()) > kHoechsteZeilenSchritte) {
      emit dataChanged(index(versatz + laeufe.front().first), index(versatz + laeufe.back().second));
      return;
    }
    for (const auto& [a, e] : laeufe) emit dataChanged(index(versatz + a), index(versatz + e));
  }
};

}  // namespace vqkit
