// SPDX-License-Identifier: MIT
// seal_seeds OUT_DIR FILE...: writes each FILE's exact bytes, sealed as the
// tool seals a credential file, to OUT_DIR/NAME.ssocred, NAME being FILE's
// name without its extension. The key comes from kFuzzPassphrase with the
// cheapest limits (ssocred::MinimumKdf), never used for real files, so that
// credential_file_fuzzer derives it quickly; the tool itself always writes
// its default limits.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzPassphrase.h"
#include "Sealed.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: seal_seeds OUT_DIR FILE...\n");
    return 2;
  }
  ssocred::Passphrase passphrase;
  ssocred::SealKey key;
  std::string error;
  if (!passphrase.Assign(miravex_fuzz::kFuzzPassphrase) ||
      !key.Derive(passphrase, ssocred::MinimumKdf(), error)) {
    std::fprintf(stderr, "seal_seeds: no key: %s\n", error.c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "seal_seeds: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sealed;
    if (!ssocred::Seal(text, key, sealed, error)) {
      std::fprintf(stderr, "seal_seeds: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    const std::string path = std::string(argv[1]) + "/" + name + ".ssocred";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(sealed.data(), static_cast<std::streamsize>(sealed.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "seal_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
