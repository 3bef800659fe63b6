// SPDX-License-Identifier: MIT
// The passphrase of the fuzz targets' sealed seeds (fuzz/corpus/sealed), which
// credential_file_fuzzer gives to every load and seal_seeds seals with.
#ifndef MIRAVEX_FUZZ_FUZZ_PASSPHRASE_H
#define MIRAVEX_FUZZ_FUZZ_PASSPHRASE_H

namespace miravex_fuzz {

inline constexpr char kFuzzPassphrase[] = "fuzz passphrase";

}  // namespace miravex_fuzz

#endif  // MIRAVEX_FUZZ_FUZZ_PASSPHRASE_H
