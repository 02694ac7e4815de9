// URL parsing speed: typical addresses of the site and sign-in pages, and the public
// conformance inputs (when the data folder is present). The "per_url" counter is the time
// per parsed address.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/url.h"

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

void set_per_url(benchmark::State& state, std::size_t count) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["per_url"] = benchmark::Counter(static_cast<double>(count),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_ParseTypical(benchmark::State& state) {
  const auto& addresses = typical_addresses();
  for (auto _ : state) {
    for (const auto& address : addresses) {
      auto parsed = url::parse(address);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_per_url(state, addresses.size());
}
BENCHMARK(BM_ParseTypical);

void BM_ParseAndSerialiseTypical(benchmark::State& state) {
  const auto& addresses = typical_addresses();
  for (auto _ : state) {
    for (const auto& address : addresses) {
      auto href = url::parse(address)->href();
      benchmark::DoNotOptimize(href);
    }
  }
  set_per_url(state, addresses.size());
}
BENCHMARK(BM_ParseAndSerialiseTypical);

void BM_ParseConformanceCorpus(benchmark::State& state) {
  const auto* cases = conformance_cases();
  if (!cases) {
    state.SkipWithError("urltestdata.json not found in NORVO_CONFORMANCE_DIR");
    return;
  }
  for (auto _ : state) {
    for (const auto& c : *cases) {
      auto parsed = url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_per_url(state, cases->size());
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
