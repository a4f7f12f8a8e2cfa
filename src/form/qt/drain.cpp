/*
 * Drains the channel on the context object's thread at a limited rate. The channel's wake callback
 * queues schedule onto that thread unless stop has run; schedule arms the single-shot timer for
 * kPeriodMs after the last drain ended, and run re-arms it after 1 ms when the drain reports more
 * left.
 */
#include "form/qt/drain.hpp"

namespace quorvel::form::qt {

DrainPump::DrainPump(QObject* context) : context_(context), channel_([this] { wake(); }) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, context_, [this] { run(); });
  sinceDrain_.start();
}

void DrainPump::stop() {
  channel_.shutdown();
  {
    std::lock_guard lock(wakeMutex_);
    awake_ = false;
  }
  timer_.stop();
}

void DrainPump::wake() {
  std::lock_guard lock(wakeMutex_);
  if (!awake_) return;
  QMetaObject::invokeMethod(
      context_, [this] { schedule(); }, Qt::QueuedConnection);
}

void DrainPump::schedule() {
  if (timer_.isActive()) return;
  const qint64 since = sinceDrain_.elapsed();
  // E.g. 12 ms after the last drain it waits 18 ms; after 40 ms it fires at once.
  timer_.start(since >= kPeriodMs ? 0 : static_cast<int>(kPeriodMs - since));
}

void DrainPump::run() {
  const bool more = channel_.drain(kBudget);
  sinceDrain_.restart();
  // The rest after input and painting have had their turn.
  if (more) timer_.start(1);
}

}  // namespace quorvel::form::qt
