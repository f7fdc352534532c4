// Drawing the fault of each request while chaos is on.
#include "chaos.h"

namespace sandbox {

// The same seed gives the same faults for the same order of calls.
Chaos::Chaos(unsigned seed) : rng_(seed) {}

void Chaos::SetOn(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_ = on;
}

bool Chaos::On() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_;
}

void Chaos::SetMix(const ChaosMix& mix) {
  std::lock_guard<std::mutex> lock(mutex_);
  mix_ = mix;
}

Fault Chaos::Next(int* delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!on_) return Fault::kNone;
  // The roll is matched against stacked bands: slow 10, error 5, drop 5 make 1–10 slow, 11–15
  // error, 16–20 drop, and 21–100 no fault.
  const int roll = std::uniform_int_distribution<int>(1, 100)(rng_);
  int bound = mix_.slow_percent;
  if (roll <= bound) {
    // A negative minimum is raised to 0 and a maximum below it is raised to it, so the
    // distribution always gets valid bounds.
    const int low = mix_.slow_min_ms < 0 ? 0 : mix_.slow_min_ms;
    const int high = mix_.slow_max_ms < low ? low : mix_.slow_max_ms;
    *delay_ms = std::uniform_int_distribution<int>(low, high)(rng_);
    return Fault::kSlow;
  }
  bound += mix_.error_percent;
  if (roll <= bound) return Fault::kServerError;
  bound += mix_.drop_percent;
  if (roll <= bound) return Fault::kDrop;
  return Fault::kNone;
}

}  // namespace sandbox
