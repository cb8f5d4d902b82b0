#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer), which stops at the
# first finding, then the thread checker build (ThreadSanitizer) on the tests
# that run threads (label "threads", tests/CMakeLists.txt). The long runs
# (label "long") run in the normal build only.
#
# BUILD_JOBS and TEST_JOBS set the parallelism of the builds and of ctest
# (default: all cores). FLAVOURS picks the builds to run (default:
# "normal sanitize tsan").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=${TEST_JOBS:-$(nproc)}
flavours=${FLAVOURS:-normal sanitize tsan}

# Runs a command built with ThreadSanitizer. On kernels whose address space
# randomisation uses more bits than the checker's memory layout allows
# (vm.mmap_rnd_bits above 28), it fails at start with "unexpected memory
# mapping"; it then runs without randomisation (setarch -R) for this process
# and its children.
tsan_prefix=()
tsan_check() {
  local probe=build-tsan/bin/hud said
  if said=$("$probe" --version 2>&1); then return 0; fi
  if setarch "$(uname -m)" -R "$probe" --version >/dev/null 2>&1; then
    echo "test.sh: the thread checker needs address randomisation off here ($said); running under setarch -R"
    tsan_prefix=(setarch "$(uname -m)" -R)
    return 0
  fi
  echo "test.sh: programs built with the thread checker do not start here: $said" >&2
  return 1
}

for flavour in $flavours; do
  bash scripts/build.sh "$flavour"
  case "$flavour" in
    normal)
      ctest --test-dir build --output-on-failure -j "$jobs" ;;
    sanitize)
      # intercept_tls_get_addr=0: the leak checker of GCC 12's runtime takes
      # a thread's dynamic TLS block that happens to start 16 bytes past a
      # page boundary for a glibc 2.19 one and reads a bogus range from it
      # ("Tracer caught signal 11" at exit, no leak reported); whether it
      # happens depends on where malloc put the block. Leaks are still found
      # in the heap, stacks and static TLS.
      ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
      LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp" \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long ;;
    tsan)
      tsan_check
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/scripts/tsan.supp" \
        "${tsan_prefix[@]}" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads -LE long ;;
    *) echo "test.sh: unknown flavour '$flavour' (normal, sanitize or tsan)" >&2; exit 2 ;;
  esac
done
