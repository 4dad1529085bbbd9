/*
 * Supplies the real clock for the approval polling: time comes from Qt's monotonic deadline clock,
 * and a pause suspends only the coroutine, not the thread.
 */
#include "VarnelQuillbankKit/model/session/uhr.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace vqkit {
namespace {

class SystemUhr final : public Uhr {
 public:
  qint64 jetztMs() const override { return QDeadlineTimer::current().deadline(); }
  QCoro::Task<> schlafe(std::chrono::milliseconds dauer) override {
    auto pause = QCoro::sleepFor(dauer);
    co_await pause;
  }
};

}  // namespace

std::shared_ptr<Uhr> systemUhr() { return std::make_shared<SystemUhr>(); }

}  // namespace vqkit
