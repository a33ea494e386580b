#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest: in the normal
# build, then in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer, followed by
# short runs of the fuzz targets, and the engine's tests under ThreadSanitizer. Fails if any of
# them fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
export TZ=UTC

status=0
# A clone must pass alone: nothing in the project may reach into folders beside the checkout.
outside='\.\./'"shared"
if grep -rIn --exclude-dir=.git --exclude-dir='build*' -e "$outside" "$here"; then
  echo "the files above reach outside the checkout" >&2
  status=1
fi
"$here/scripts/build.sh" "$here/build"
ctest --test-dir "$here/build" --output-on-failure --parallel "$(nproc)" || status=1

# The compiler is chosen when the tree is first configured.
CC=clang CXX=clang++ "$here/scripts/build.sh" "$here/build-asan" -DDBX_SANITIZE=ON -DDBX_FUZZ=ON
ctest --test-dir "$here/build-asan" --output-on-failure --parallel "$(nproc)" || status=1
"$here/scripts/fuzz-smoke.sh" "$here/build-asan" || status=1

# The engine decodes messages on worker threads: its tests once more under ThreadSanitizer.
"$here/scripts/build.sh" "$here/build-tsan" -DDBX_BUILD_APP=OFF -DDBX_TSAN=ON
ctest --test-dir "$here/build-tsan" --output-on-failure --parallel "$(nproc)" || status=1
exit $status
