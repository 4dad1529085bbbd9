#pragma once
// The section "Angemeldete Geräte": the account's sign-ins, this device
// marked; a row's menu signs another device out after a confirmation.

#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/shell/listen_abschnitt.h"

namespace vqkit {

// The entries of a row's menu (none for this device).
QList<MenueAktion> geraeteMenue(const varnelcore::AuthToken& t, std::function<void(varnelcore::AuthToken)> abmelden);

class SessionsView : public ListenAbschnitt {
  Q_OBJECT
 public:
  explicit SessionsView(SessionModel* s, QWidget* eltern = nullptr);
  QList<MenueAktion> menue(int zeile) override;
  int zeilen() const override;
  void laden() override;
  const std::optional<varnelcore::AuthToken>& zuWiderrufen() const { return zuWiderrufen_; }

 protected:
  void zeichne(QPainter& p, const QRect& rahmen, int zeile) override;
  int zeilenHoehe() const override;
  bool leer() const override;
  QString tooltip(int zeile) const override;
  QString zugangsText(int zeile) const override;
  std::optional<QString> fussText() const override;

 private:
  std::optional<varnelcore::AuthToken> zuWiderrufen_;
};

}  // namespace vqkit
