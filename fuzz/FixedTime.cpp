// The time of day of the fuzz targets, which takes the place of the C
// library's time() in each of them: libxml2 seeds the random numbers it
// hashes its dictionaries with from time(), which changes its allocations and
// so what a run with a fixed -seed tries; a fixed time takes that variation
// away. Nothing else the targets run asks for the time of day.
#include <ctime>

extern "C" std::time_t time(std::time_t* out) noexcept {
  constexpr std::time_t kFixed = 1000000000;
  if (out) *out = kFixed;
  return kFixed;
}
