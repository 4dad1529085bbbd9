#pragma once
// The clock of the phone-approval polling: "now" for its deadline and the
// pause between two polls. Tests replace it with one that runs faster.

#include <QtGlobal>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vqkit {

class Uhr {
 public:
  virtual ~Uhr() = default;
  // Milliseconds on a monotonic clock.
  virtual qint64 jetztMs() const = 0;
  // Resumes on the calling (GUI) thread after the pause.
  virtual QCoro::Task<> schlafe(std::chrono::milliseconds dauer) = 0;
};

// QDeadlineTimer's clock and a QTimer pause.
std::shared_ptr<Uhr> systemUhr();

}  // namespace vqkit
