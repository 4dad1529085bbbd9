#pragma once
// The sidebar's rows: the logo, "Ablage", its six sections, "Verwaltung",
// its two. The view adds the pictures and fonts it paints them with.

#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "VarnelQuillbankKit/model/shell/app_section.h"

namespace vqkit {

class SessionModel;

class SeitenleisteModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Rolle { AbschnittRolle = Qt::UserRole + 1, ArtRolle };
  enum class Art { logo, kopf, abschnitt };
  explicit SeitenleisteModel(SessionModel* session, QObject* eltern = nullptr);
  int rowCount(const QModelIndex& = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Art art(int zeile) const;
  std::optional<AppSection> abschnitt(int zeile) const;
  int zeileVon(AppSection a) const;
  // The sections in the order of their rows (what Ctrl+1 … Ctrl+8 choose).
  std::vector<AppSection> abschnitte() const;

 private:
  SessionModel* session_;
};

}  // namespace vqkit
