// Verification of a 100 MiB installer signed with a prehashed minisign signature, beside
// libsodium's own BLAKE2b-512 over the same bytes: the hash dominates, so the ratio of the two
// should stay close to 1.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "update/base64.h"
#include "update/verified_installer.h"

namespace {

using tandemo_helper::base64_encode;

constexpr size_t kInstallerBytes = 100u << 20;

std::string encode(const std::string& text) {
  return base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
std::string encode(const uint8_t* data, size_t size) {
  return base64_encode(data, size);
}

// A key pair and a prehashed signature in minisign's file formats, made with libsodium so the
// benchmark needs no external tool.
struct Fixture {
  std::vector<uint8_t> installer;
  std::string pubkey;
  std::string signature;

  Fixture() : installer(kInstallerBytes) {
    if (sodium_init() < 0)
      std::abort();
    randombytes_buf(installer.data(), installer.size());
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    const uint8_t key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    std::vector<uint8_t> key_line = {'E', 'd'};
    key_line.insert(key_line.end(), key_id, key_id + 8);
    key_line.insert(key_line.end(), pk.begin(), pk.end());
    pubkey =
        encode("untrusted comment: bench key\n" + encode(key_line.data(), key_line.size()) + "\n");

    std::array<uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), installer.data(), installer.size(), nullptr, 0);
    std::array<uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    std::vector<uint8_t> sig_line = {'E', 'D'};
    sig_line.insert(sig_line.end(), key_id, key_id + 8);
    sig_line.insert(sig_line.end(), sig.begin(), sig.end());

    const std::string trusted = "timestamp:0\tfile:bench.exe\tversion:1.4.16";
    std::vector<uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::array<uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());
    signature = encode("untrusted comment: bench\n" + encode(sig_line.data(), sig_line.size()) +
                       "\ntrusted comment: " + trusted + "\n" + encode(global.data(), 64) + "\n");
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_VerifyPrehashed100MiB(benchmark::State& state) {
  Fixture& f = fixture();
  std::optional<tandemo_helper::VerifiedInstaller> previous;
  for (auto _ : state) {
    // The verification takes its bytes over, so each round gets a fresh copy made off the clock;
    // freeing the previous round's bytes stays off the clock too.
    state.PauseTiming();
    previous.reset();
    std::vector<uint8_t> bytes = f.installer;
    state.ResumeTiming();
    auto verified = tandemo_helper::verify_installer(std::move(bytes),
                                                     {f.pubkey, f.signature, "1.4.16", false});
    if (!verified) {
      state.SkipWithError(verified.error().message.c_str());
      break;
    }
    previous.emplace(std::move(*verified));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInstallerBytes));
}

void BM_Blake2b512Only100MiB(benchmark::State& state) {
  Fixture& f = fixture();
  std::array<uint8_t, 64> hash{};
  for (auto _ : state) {
    crypto_generichash(hash.data(), hash.size(), f.installer.data(), f.installer.size(), nullptr,
                       0);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInstallerBytes));
}

BENCHMARK(BM_VerifyPrehashed100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blake2b512Only100MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
