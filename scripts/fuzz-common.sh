# SPDX-License-Identifier: MIT
# Sourced by .ci/run and scripts/fuzz-explore.sh, from the repository's top:
# the fuzz targets, the committed inputs each runs from, and the options every
# run shares.

fuzz_targets=(readers_fuzzer array_fuzzer credential_file_fuzzer differential_fuzzer)

# The folders of committed inputs `target` runs from: its seeds, then the
# reproducers of faults found before (fuzz/regressions/).
fuzz_seed_folders() {
  case "$1" in
    readers_fuzzer) echo fuzz/corpus/readers fuzz/corpus/xml ;;
    array_fuzzer) echo fuzz/corpus/arrays fuzz/corpus/xml ;;
    credential_file_fuzzer) echo fuzz/corpus/sealed fuzz/corpus/arrays fuzz/corpus/xml ;;
    differential_fuzzer) echo fuzz/corpus/xml fuzz/corpus/arrays fuzz/corpus/readers ;;
    *) return 1 ;;
  esac
  echo fuzz/regressions
}

# -max_len is three times the largest seed (about 66 KB), room to grow the
# seeds' 5000 attributes or 300 credentials several times over; a larger
# bound only makes each mutation dearer.
fuzz_options=(-max_len=200000 -timeout=60 -dict=fuzz/xml.dict)
