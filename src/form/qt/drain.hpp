// Drains the window-thread channel from the event loop. Workers wake it from any thread; it
// drains at most every kPeriodMs, each time for at most kBudget, so a flood of rows costs a few
// repaints a second and input stays answered.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <mutex>

#include "form/channel.hpp"

class QObject;

namespace quorvel::form::qt {

class DrainPump {
 public:
  static constexpr int kPeriodMs = 30;
  static constexpr std::chrono::milliseconds kBudget{30};

  // Drains on context's thread while context lives.
  explicit DrainPump(QObject* context);
  DrainPump(const DrainPump&) = delete;
  DrainPump& operator=(const DrainPump&) = delete;

  Channel& channel() { return channel_; }
  // Before context goes: workers waiting for an answer are let go, later posts are dropped and
  // wake nothing.
  void stop();

 private:
  void wake();
  void schedule();
  void run();

  QObject* context_;
  std::mutex wakeMutex_;  // wake() runs on worker threads while the window may be going away
  bool awake_ = true;
  QTimer timer_;
  QElapsedTimer sinceDrain_;
  Channel channel_;
};

}  // namespace quorvel::form::qt
