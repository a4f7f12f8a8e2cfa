// Drains the window-thread channel from the message loop. Workers wake it from any thread with a
// posted message; it drains at most every kPeriodMs, each time for at most kBudget, on a timer,
// whose message comes after input and painting, so a flood of rows costs a few repaints a second
// and input stays answered.
#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

#include "form/channel.hpp"

namespace quorvel::form::win32 {

class DrainPump {
 public:
  static constexpr int kPeriodMs = 30;
  static constexpr std::chrono::milliseconds kBudget{30};

  DrainPump();
  DrainPump(const DrainPump&) = delete;
  DrainPump& operator=(const DrainPump&) = delete;

  // The window that receives the wake message and the timer; wakes before it are kept.
  void attach(HWND window);
  Channel& channel() { return channel_; }
  // Before the window goes: workers waiting for an answer are let go, later posts are dropped
  // and wake nothing.
  void stop();

  // The window's answers to kDrainWake and to the drain timer.
  void schedule();
  void run();

 private:
  void wake();

  std::mutex wakeMutex_;  // wake() runs on worker threads while the window may be going away
  HWND window_ = nullptr;
  bool awake_ = true;
  bool woken_ = false;  // a wake came before the window was attached
  bool timing_ = false;
  std::chrono::steady_clock::time_point lastDrain_{};
  Channel channel_;
};

}  // namespace quorvel::form::win32
