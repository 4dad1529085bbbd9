#pragma once
// The section "Von mir geteilt": what the user shares, with receiver and
// permission; a row's menu revokes the share after a confirmation.

#include <memory>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/shell/listen_abschnitt.h"

namespace vqkit {

class SessionThumbnailAbruf;
class ThumbnailLader;

// The entries of a row's menu.
QList<MenueAktion> vonMirGeteiltMenue(const varnelcore::SharedEntry& e, std::function<void(varnelcore::Share)> widerrufen);

class SharedByMeView : public ListenAbschnitt {
  Q_OBJECT
 public:
  explicit SharedByMeView(SessionModel* s, QWidget* eltern = nullptr);
  ~SharedByMeView() override;
  QList<MenueAktion> menue(int zeile) override;
  int zeilen() const override;
  void laden() override;
  const std::optional<varnelcore::Share>& zuWiderrufen() const { return zuWiderrufen_; }

 protected:
  void zeichne(QPainter& p, const QRect& rahmen, int zeile) override;
  bool leer() const override;
  QString tooltip(int zeile) const override;
  std::optional<QString> fussText() const override { return std::nullopt; }

 private:
  std::optional<varnelcore::Share> zuWiderrufen_;
  // The thumbnails of shared files (the loader goes before its source).
  std::unique_ptr<SessionThumbnailAbruf> abruf_;
  std::unique_ptr<ThumbnailLader> lader_;
};

}  // namespace vqkit
