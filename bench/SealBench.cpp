// SPDX-License-Identifier: MIT
// Cost of encrypted credential files: opening an encrypted array of 100,000
// credentials against opening the plain one, the key derivation alone at each
// of libsodium's limits, and the decryption, its guarded memory and the
// encryption alone. The bytes
// are in memory for both forms; reading the file costs the same for either.
// After the runs it prints the encrypted open (with the key already derived)
// over the plain one, from the benchmarks and from opens run in alternating
// pairs, and what the key derivation adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "QELListOfQELSSOCredential.h"
#include "Sealed.h"
#include "SummaryReporter.h"

namespace {

using ssocred::KdfParameters;

constexpr int kCount = 100000;

QELSSOCredential Credential(int i) {
  const std::string n = std::to_string(i);
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("login-" + n).c_str());
  descriptor.SetType("password");
  descriptor.SetValidator("^[A-Za-z0-9]{8,64}$");
  descriptor.SetPasswordState(1);
  QELSSOCredential c;
  c.SetDescriptor(descriptor);
  c.SetCredentialName(("intranet-" + n).c_str());
  c.SetCredentialApplicationType("web & portal");
  c.SetCredentialApplicationID(("app-" + std::to_string(i % 97)).c_str());
  c.SetOwner(("user" + std::to_string(i % 1013) + "@example.org").c_str());
  c.SetCredentialValue(("s" + n + "<secret>" + n).c_str());
  return c;
}

// The array text of kCount credentials, as a plain file holds it.
const std::string& PlainBytes() {
  static const std::string bytes = [] {
    QELListOfQELSSOCredential list;
    for (int i = 0; i < kCount; ++i) list.Append(Credential(i));
    QELUnicodeString text;
    list.ConvertToString(text);
    return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
  }();
  return bytes;
}

const ssocred::Passphrase& ThePassphrase() {
  static const ssocred::Passphrase passphrase = [] {
    ssocred::Passphrase p;
    p.Assign("correct horse battery staple");
    return p;
  }();
  return passphrase;
}

// The array sealed with `kdf`, one per set of limits.
const std::string& SealedBytes(const KdfParameters& kdf) {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> sealed;
  auto [it, inserted] = sealed.try_emplace({kdf.opsLimit, kdf.memLimit});
  if (inserted) {
    std::string error;
    if (!ssocred::Seal(PlainBytes(), ThePassphrase(), kdf, it->second, error)) {
      std::fprintf(stderr, "seal: %s\n", error.c_str());
    }
  }
  return it->second;
}

// One open of each form; false if the list did not come out whole.
bool OpenPlainOnce(const std::string& bytes) {
  QELUnicodeString text(bytes.data(), bytes.size());
  QELListOfQELSSOCredential list(text);
  return list.Size() == kCount;
}

bool OpenSealedOnce(const std::string& sealed, const ssocred::SealKey& key) {
  ssocred::SecureBuffer plaintext;
  std::string error;
  if (!ssocred::Open(sealed, key, plaintext, error)) return false;
  const std::string_view view = plaintext.View();
  QELUnicodeString text(view.data(), view.size());
  QELListOfQELSSOCredential list(text);
  return list.Size() == kCount;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PlainBytes().size()));
}

// Opening a plain file: its bytes into the text the list reads, then the read.
void BM_OpenPlain(benchmark::State& state) {
  const std::string& bytes = PlainBytes();
  for (auto _ : state) {
    if (!OpenPlainOnce(bytes)) state.SkipWithError("wrong number of credentials read");
  }
  SetBytes(state);
}

// Opening an encrypted file with its key already derived: decryption into
// guarded memory, the text, the read.
void BM_OpenSealedWithKey(benchmark::State& state) {
  const std::string& sealed = SealedBytes(ssocred::InteractiveKdf());
  ssocred::SealKey key;
  std::string error;
  if (!ssocred::DeriveKeyFor(sealed, ThePassphrase(), key, error)) state.SkipWithError("derive");
  for (auto _ : state) {
    if (!OpenSealedOnce(sealed, key)) state.SkipWithError("open");
  }
  SetBytes(state);
}

// The whole open of an encrypted file: key derivation with the interactive
// limits, then as above.
void BM_OpenSealed(benchmark::State& state) {
  const std::string& sealed = SealedBytes(ssocred::InteractiveKdf());
  std::string error;
  for (auto _ : state) {
    ssocred::SecureBuffer plaintext;
    if (!ssocred::Open(sealed, ThePassphrase(), plaintext, error)) state.SkipWithError("open");
    const std::string_view view = plaintext.View();
    QELUnicodeString text(view.data(), view.size());
    QELListOfQELSSOCredential list(text);
    if (list.Size() != kCount) state.SkipWithError("wrong number of credentials read");
  }
  SetBytes(state);
}

void BM_Decrypt(benchmark::State& state) {
  const std::string& sealed = SealedBytes(ssocred::InteractiveKdf());
  ssocred::SealKey key;
  std::string error;
  if (!ssocred::DeriveKeyFor(sealed, ThePassphrase(), key, error)) state.SkipWithError("derive");
  for (auto _ : state) {
    ssocred::SecureBuffer plaintext;
    if (!ssocred::Open(sealed, key, plaintext, error)) state.SkipWithError("open");
    benchmark::DoNotOptimize(plaintext.Data());
  }
  SetBytes(state);
}

// What Decrypt spends on guarded memory for the text alone: sodium_malloc
// maps, locks and fills it, sodium_free zeroes, unlocks and unmaps it.
void BM_GuardedBuffer(benchmark::State& state) {
  for (auto _ : state) {
    ssocred::SecureBuffer buffer;
    if (!buffer.Allocate(PlainBytes().size())) state.SkipWithError("allocate");
    benchmark::DoNotOptimize(buffer.Data());
  }
  SetBytes(state);
}

void BM_Encrypt(benchmark::State& state) {
  ssocred::SealKey key;
  std::string error, sealed;
  if (!key.Derive(ThePassphrase(), ssocred::InteractiveKdf(), error)) state.SkipWithError("derive");
  for (auto _ : state) {
    if (!ssocred::Seal(PlainBytes(), key, sealed, error)) state.SkipWithError("seal");
    benchmark::DoNotOptimize(sealed.data());
  }
  SetBytes(state);
}

// Key derivation alone; the argument picks the limits.
const KdfParameters kLimits[] = {ssocred::InteractiveKdf(), ssocred::ModerateKdf(),
                                 ssocred::SensitiveKdf()};
const char* const kLimitNames[] = {"interactive", "moderate", "sensitive"};

void BM_DeriveKey(benchmark::State& state) {
  const KdfParameters kdf = kLimits[state.range(0)];
  state.SetLabel(kLimitNames[state.range(0)]);
  std::string error;
  for (auto _ : state) {
    ssocred::SealKey key;
    if (!key.Derive(ThePassphrase(), kdf, error)) state.SkipWithError(error.c_str());
  }
}

BENCHMARK(BM_OpenPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSealedWithKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSealed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuardedBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKey)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

using miravex_bench::SummaryReporter;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The ratio again, from plain and encrypted opens run in alternation, so
// that other work on the machine weighs on both alike: the median over
// `pairs` pairs of the encrypted open's time over the plain one's.
double PairedRatio(int pairs) {
  const std::string& sealed = SealedBytes(ssocred::InteractiveKdf());
  ssocred::SealKey key;
  std::string error;
  if (!ssocred::DeriveKeyFor(sealed, ThePassphrase(), key, error)) return 0;
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool plain = OpenPlainOnce(PlainBytes());
    const auto middle = std::chrono::steady_clock::now();
    const bool opened = OpenSealedOnce(sealed, key);
    const auto end = std::chrono::steady_clock::now();
    if (!plain || !opened) return 0;
    ratios.push_back(Milliseconds(end - middle) / Milliseconds(middle - start));
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  std::printf("\nSummary (%d credentials, %.1f MB of text)\n", kCount,
              static_cast<double>(PlainBytes().size()) / 1e6);
  std::printf("  encrypted open with the key derived, over the plain open: %.3fx\n",
              reporter.Ratio("BM_OpenSealedWithKey", "BM_OpenPlain"));
  std::printf("  the same, median of 15 alternating pairs: %.3fx\n", PairedRatio(15));
  std::printf("  whole encrypted open (default limits), over the plain open: %.2fx\n",
              reporter.Ratio("BM_OpenSealed", "BM_OpenPlain"));
  if (t.count("BM_OpenSealed") && t.count("BM_OpenSealedWithKey")) {
    std::printf("  what the key derivation adds to an open: %.1f ms\n",
                t["BM_OpenSealed"] - t["BM_OpenSealedWithKey"]);
  }
  benchmark::Shutdown();
  return 0;
}
