/*
 * Carries out the pump the header describes: wake() posts kDrainWake from a worker thread, the
 * window answers with schedule(), which sets the drain timer, and the timer's answer run() drains
 * for up to kBudget and re-arms the timer while rows remain.
 */
#include "form/win32/drain.hpp"

#include <algorithm>
#include <utility>

#include "form/win32/messages.hpp"

namespace quorvel::form::win32 {

DrainPump::DrainPump() : channel_([this] { wake(); }) {}

void DrainPump::attach(HWND window) {
  std::lock_guard lock(wakeMutex_);
  window_ = window;
  // A wake that came before the window was attached is posted now, unless stop() came first.
  if (std::exchange(woken_, false) && awake_) PostMessageW(window_, kDrainWake, 0, 0);
}

void DrainPump::stop() {
  channel_.shutdown();
  std::lock_guard lock(wakeMutex_);
  awake_ = false;
  if (timing_ && window_ != nullptr) KillTimer(window_, kDrainTimer);
  timing_ = false;
}

void DrainPump::wake() {
  std::lock_guard lock(wakeMutex_);
  if (!awake_) return;
  if (window_ == nullptr) {
    woken_ = true;
    return;
  }
  PostMessageW(window_, kDrainWake, 0, 0);
}

void DrainPump::schedule() {
  if (timing_ || !awake_) return;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - lastDrain_)
                         .count();
  // A drain 12 ms ago gives a wait of 18 ms; one 40 ms ago gives USER_TIMER_MINIMUM.
  const auto wait = static_cast<UINT>(std::max<long long>(kPeriodMs - since, USER_TIMER_MINIMUM));
  timing_ = SetTimer(window_, kDrainTimer, wait, nullptr) != 0;
}

void DrainPump::run() {
  KillTimer(window_, kDrainTimer);
  timing_ = false;
  const bool more = channel_.drain(kBudget);
  lastDrain_ = std::chrono::steady_clock::now();
  // The rest after input and painting have had their turn.
  if (more && awake_) timing_ = SetTimer(window_, kDrainTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

}  // namespace quorvel::form::win32
