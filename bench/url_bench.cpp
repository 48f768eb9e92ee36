// Parsing cost of the URLs the helper meets most: the chat page, a page URL checked on every
// command, the sign-in return link and an international host.

#include <benchmark/benchmark.h>

#include "url/url.h"

namespace {

using tandemo_helper::OriginPattern;
using tandemo_helper::Url;

void BM_ParseChatUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://tandemo.app/chat/room/5f2c9e?thread=42#message-1093");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseChatUrl);

void BM_ParseDeepLink(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse(
        "tandemo://auth/callback?ticket=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl"
        "&state=9b1f0a");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseDeepLink);

void BM_ParseRelativeAgainstBase(benchmark::State& state) {
  const auto base = Url::parse("http://127.0.0.1:3031/chat/room/1?x=1");
  for (auto _ : state) {
    auto url = Url::parse("../lobby/./list?page=2", &*base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseRelativeAgainstBase);

void BM_ParseInternationalHost(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://b\u00FCcher.example/chat");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalHost);

void BM_OriginPatternMatch(benchmark::State& state) {
  const OriginPattern pattern("https://tandemo.app");
  for (auto _ : state) {
    bool matched = pattern.matches(std::string_view("https://tandemo.app/chat?room=7"));
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_OriginPatternMatch);

}  // namespace

BENCHMARK_MAIN();
