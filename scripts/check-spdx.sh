#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists every source, header, script and CMake file of the repository whose
# first three lines lack the licence's SPDX identifier, and fails if there is
# any: every such file says it is under the MIT licence (LICENSE).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=0
while IFS= read -r -d '' file; do
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $file"
    missing=1
  fi
done < <(git ls-files -z -- '*.h' '*.cpp' '*.cmake' '*CMakeLists.txt' '*.in' '*.sh' '*.py' \
  '*.bash' '*.1' '.ci/run')
exit "$missing"
