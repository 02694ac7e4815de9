// The connection watchdog's two process-wide counters: same-site loads started, and the
// load count at the last page-ready report. Lock-free; compared as unsigned numbers.
#pragma once

#include <atomic>
#include <cstdint>

namespace norvo::watchdog {

class LoadCounters {
 public:
  // A same-site load started.
  void load_started() { load_generation_.fetch_add(1); }
  // A same-site load finished: the generation its watchdog judges.
  std::uint64_t load_finished() const { return load_generation_.load(); }
  // The page reported that it loaded.
  void page_ready() { ready_generation_.store(load_generation_.load()); }
  // After the delay: no newer same-site load started, and no ready report since this one.
  // Two separate reads, load generation first.
  bool should_switch(std::uint64_t generation) const {
    const std::uint64_t load = load_generation_.load();
    const std::uint64_t ready = ready_generation_.load();
    return load == generation && ready < generation;
  }

  std::uint64_t load_generation() const { return load_generation_.load(); }
  std::uint64_t ready_generation() const { return ready_generation_.load(); }

 private:
  std::atomic<std::uint64_t> load_generation_{0};
  std::atomic<std::uint64_t> ready_generation_{0};
};

}  // namespace norvo::watchdog
