// URL parsing speed: typical addresses of the site and sign-in pages, a short site page, a long
// address, hosts that need IDNA, and the public conformance inputs (when the data folder is
// present). Counters: "per_url" is the time per parsed address, "allocs_per_url" the heap
// allocations per parse (this program replaces the global operator new to count them).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/url.h"

namespace {

// Plain load and store rather than an increment: the benchmarks run on one thread, and a
// locked instruction per allocation would show in the timings.
std::atomic<std::size_t> allocation_count{0};

void* counted_allocation(std::size_t size) {
  allocation_count.store(allocation_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace url = norvo::url;

const std::vector<std::string>& typical_addresses() {
  static const std::vector<std::string> addresses = {
      "https://norvo.ru/app",
      "https://www.norvo.ru/chat?chat=42#x",
      "https://oauth.yandex.ru/authorize?response_type=code&client_id=abc",
      "https://norvo.ru/",
      "https://norvo.ru/app/ping",
      "http://localhost:25080/app",
      "http://norvo.localhost/index.html?return=https%3A%2F%2Fnorvo.ru%2Fchat",
      "https://passport.yandex.ru/auth?retpath=https%3A%2F%2Fnorvo.ru%2Fapp&origin=norvo",
      "https://telegram.org/js/telegram-widget.js?22",
      "https://www.norvo.ru/chat/messages/12345?page=2&sort=desc",
  };
  return addresses;
}

// A 2 KB sign-in address: a long path and a long query of ordinary characters.
const std::string& long_address() {
  static const std::string address = [] {
    std::string a = "https://passport.yandex.ru/auth/session/redirect";
    while (a.size() < 700) a += "/segment" + std::to_string(a.size());
    a += "?retpath=https%3A%2F%2Fnorvo.ru%2Fapp";
    for (int i = 0; a.size() < 2048; ++i) a += "&state" + std::to_string(i) + "=a1b2c3d4e5f6";
    return a.substr(0, 2048);
  }();
  return address;
}

struct Case {
  std::string input;
  std::optional<url::Url> base;
};

const std::vector<Case>* conformance_cases() {
  static const std::optional<std::vector<Case>> cases = []() -> std::optional<std::vector<Case>> {
    std::ifstream file(std::string(NORVO_CONFORMANCE_DIR) + "/urltestdata.json", std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    const auto data = nlohmann::json::parse(text.str(), nullptr, false);
    if (data.is_discarded() || !data.is_array()) return std::nullopt;
    std::vector<Case> out;
    for (const auto& entry : data) {
      if (!entry.is_object()) continue;
      Case c{entry.at("input").get<std::string>(), std::nullopt};
      if (entry.contains("base") && entry["base"].is_string()) {
        c.base = url::parse(entry["base"].get<std::string>());
        if (!c.base) continue;  // the entry tests a failing base, not parsing speed
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return cases ? &*cases : nullptr;
}

void set_per_url(benchmark::State& state, std::size_t count, std::size_t allocations) {
  const double parses = static_cast<double>(state.iterations()) * static_cast<double>(count);
  state.SetItemsProcessed(static_cast<std::int64_t>(parses));
  state.counters["per_url"] = benchmark::Counter(static_cast<double>(count),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  state.counters["allocs_per_url"] = static_cast<double>(allocations) / parses;
}

// Parses every address of the list once per iteration, counting allocations on the way.
void parse_all(benchmark::State& state, const std::vector<std::string>& addresses) {
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    for (const auto& address : addresses) {
      auto parsed = url::parse(address);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_per_url(state, addresses.size(), allocation_count.load() - before);
}

void BM_ParseTypical(benchmark::State& state) { parse_all(state, typical_addresses()); }
BENCHMARK(BM_ParseTypical);

void BM_ParseSitePage(benchmark::State& state) {
  static const std::vector<std::string> page = {"https://norvo.ru/app"};
  parse_all(state, page);
}
BENCHMARK(BM_ParseSitePage);

void BM_ParseLong(benchmark::State& state) {
  static const std::vector<std::string> address = {long_address()};
  parse_all(state, address);
}
BENCHMARK(BM_ParseLong);

// An internationalised host already in Punycode: each label is decoded and validated.
void BM_ParsePunycodeHost(benchmark::State& state) {
  static const std::vector<std::string> address = {"https://xn--e1afmkfd.xn--p1ai/app"};
  parse_all(state, address);
}
BENCHMARK(BM_ParsePunycodeHost);

// The same host in Unicode: mapped and converted to Punycode.
void BM_ParseUnicodeHost(benchmark::State& state) {
  static const std::vector<std::string> address = {"https://пример.рф/app"};
  parse_all(state, address);
}
BENCHMARK(BM_ParseUnicodeHost);

void BM_ParseAndSerialiseTypical(benchmark::State& state) {
  const auto& addresses = typical_addresses();
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    for (const auto& address : addresses) {
      auto href = url::parse(address)->href();
      benchmark::DoNotOptimize(href);
    }
  }
  set_per_url(state, addresses.size(), allocation_count.load() - before);
}
BENCHMARK(BM_ParseAndSerialiseTypical);

void BM_ParseConformanceCorpus(benchmark::State& state) {
  const auto* cases = conformance_cases();
  if (!cases) {
    state.SkipWithError("urltestdata.json not found in NORVO_CONFORMANCE_DIR");
    return;
  }
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    for (const auto& c : *cases) {
      auto parsed = url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_per_url(state, cases->size(), allocation_count.load() - before);
}
BENCHMARK(BM_ParseConformanceCorpus);

void BM_FormUrlencode(benchmark::State& state) {
  const std::string value = "https://www.norvo.ru/chat?chat=42#x";
  for (auto _ : state) {
    auto encoded = url::form_urlencode(value);
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(BM_FormUrlencode);

}  // namespace
