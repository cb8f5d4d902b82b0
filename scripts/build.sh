#!/usr/bin/env bash
# Configures and builds one flavour: `normal` into build/, `sanitize`
# (AddressSanitizer + UndefinedBehaviorSanitizer) into build-sanitize/,
# `tsan` (ThreadSanitizer) into build-tsan/. The sanitizer flavours build no
# benchmarks. BUILD_JOBS sets the build's parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
case "$flavour" in
  normal) dir=build; flags=() ;;
  sanitize) dir=build-sanitize; flags=(-DHUD_SANITIZE=ON -DHUD_BENCH=OFF) ;;
  tsan)
    # Every object, the module and the test probes included, is built with
    # the thread checker: a library loaded into a checked program must be
    # instrumented too, or its accesses go unseen.
    dir=build-tsan
    tsan="-fsanitize=thread -fno-omit-frame-pointer"
    flags=(-DHUD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$tsan"
           "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
           "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread"
           "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread") ;;
  *) echo "build.sh: unknown flavour '$flavour' (normal, sanitize or tsan)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "${BUILD_JOBS:-$(nproc)}"
