#pragma once
// The phone approval a sign-in waits for: its number, the waiting state, and
// behind a disclosure the same approval as QR code and as typed code; plus
// renewing, code entry on this computer and cancelling.

#include <QWidget>
#include <cstdint>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace vqkit {

class SessionModel;
class Drehkreis;

// Where a QR code of n modules per side goes in a canvas of w × h: the
// module edge (at least 1), the code's edge with a quiet zone of 4 modules
// on every side, and the offset used for x and y (negative when the code is
// larger than the canvas).
struct QrGeometrie {
  std::int64_t modul = 0;
  std::int64_t gesamt = 0;
  std::int64_t versatz = 0;
  friend bool operator==(const QrGeometrie&, const QrGeometrie&) = default;
};
QrGeometrie qrGeometrie(double breite, double hoehe, std::uint32_t n);

// A matrix that can be drawn: at least one module and size × size entries
// (counted in 64 bits, so a huge size cannot wrap the check).
bool qrZeichenbar(const varnelcore::FfiQrMatrix& matrix);

class QrBild : public QWidget {
  Q_OBJECT
 public:
  explicit QrBild(QWidget* eltern = nullptr);
  // Asks the core for the matrix once per new text.
  void setText(const QString& text);
  // Draws this matrix instead (tests).
  void setMatrix(std::optional<varnelcore::FfiQrMatrix> matrix);
  const QString& text() const { return text_; }
  bool hatBild() const { return matrix_.has_value() && qrZeichenbar(*matrix_); }
  int abfragen() const { return abfragen_; }
  QSize sizeHint() const override { return {180, 180}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  bool gesetzt_ = false;
  std::optional<varnelcore::FfiQrMatrix> matrix_;
  int abfragen_ = 0;
};

class FreigabeAnsicht : public QWidget {
  Q_OBJECT
 public:
  FreigabeAnsicht(SessionModel* session, const varnelcore::FfiApproval& approval, bool andereWege,
                  QWidget* eltern = nullptr);
  // A renewed approval replaces number, code and QR; the disclosure stays.
  void setApproval(const varnelcore::FfiApproval& approval);

  QToolButton* andereWegeKnopf() const { return andereWege_; }
  QWidget* andereWegeFlaeche() const { return wegeFlaeche_; }
  QrBild* qrBild() const { return qr_; }
  QLabel* statusZeile() const { return status_; }
  QPushButton* erneuernKnopf() const { return erneuernGross_; }
  QPushButton* erneuernFussKnopf() const { return erneuernFuss_; }

 private:
  void aktualisieren();

  SessionModel* session_;
  varnelcore::FfiApproval approval_;
  QLabel* abgelaufen_;
  QPushButton* erneuernGross_;
  QWidget* warten_;
  QLabel* zahl_;
  QLabel* status_;
  Drehkreis* kreis_;
  QToolButton* andereWege_;
  QWidget* wegeFlaeche_;
  QrBild* qr_;
  QLabel* code_;
  QPushButton* erneuernFuss_;
};

}  // namespace vqkit
