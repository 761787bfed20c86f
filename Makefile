# make run: install what is missing, build, start the program.
# make test: install what is missing, build and run every test, the browser's test, the
#            exactness tests in a Release and an x86-64-v3 build and on s390x and armhf under
#            qemu-user (see test-cross), then every test again under
#            AddressSanitizer and UndefinedBehaviorSanitizer, the tests of frames drawn on
#            other threads under ThreadSanitizer, then a short fuzzing run.
# make check-math: the sine and cosine against MPFR on 10^8 random arguments (minutes).
# make test-cross: the exactness tests and the scripted run's bytes on s390x and armhf, built
#                  with Debian's cross compilers and run under qemu-user (about 3 minutes).

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
            libbenchmark-dev qt6-base-dev libgl-dev xvfb xauth x11-apps x11-utils openbox locales \
            fonts-urw-base35 xdotool appstream desktop-file-utils file lintian dpkg-dev man-db \
            libcairo2-dev pkg-config python3 libavformat-dev libavcodec-dev libavutil-dev \
            libswscale-dev libmpfr-dev
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps web-deps build web serve run package test test-normal test-exact test-cross test-asan test-tsan test-web fuzz check-math bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi; \
	if [ "$$(id -u)" = 0 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$$'; then \
	  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && locale-gen >/dev/null 2>&1 || true; \
	fi

# The browser build's tools: Debian's Emscripten (3.1.x, with its own Node), Chromium for the
# headless test, FFmpeg's command-line tools to read its recordings. Node and npm are the
# machine's (20 or later), for puppeteer-core and the page's GIF encoder.
WEB_PACKAGES := emscripten chromium ffmpeg
WEB_BUILD := build-web
web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)$$(command -v npm >/dev/null || echo ' npm')"

# The page, its script and its WebAssembly in $(WEB_BUILD)/ (CMake's own files in
# $(WEB_BUILD)/cmake/, the npm packages it bundles in $(WEB_BUILD)/cmake/npm/). `make serve`
# builds it and serves it on http://127.0.0.1:$(PORT)/, cross-origin isolated.
web: web-deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD)/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTORVELLE_WEB_OUT=$(CURDIR)/$(WEB_BUILD) >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)/cmake -j $(JOBS)
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD)/cmake-mt -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DTORVELLE_WEB_THREADS=ON -DTORVELLE_WEB_OUT=$(CURDIR)/$(WEB_BUILD) >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)/cmake-mt -j $(JOBS)

PORT ?= 8000
serve: web
	python3 hosts/web/serve.py --dir $(WEB_BUILD) --port $(PORT)

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only what the window needs (and `cmake --install` takes), then the window. Its presets are
# kept in the user's data folder, not in the source tree.
run: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target torvelle
	./$(BUILD)/torvelle --user-presets

# The Debian package, $(BUILD)/torvelle_VERSION_ARCH.deb (install it with
# apt-get install ./$(BUILD)/torvelle_*.deb).
package: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target torvelle
	cd $(BUILD) && cpack -G DEB

# Each stage leaves its log and a one-line result in $(SUMMARY); the last line of the run sums
# them up.
SUMMARY := .test-summary
test: deps
	@rm -f $(SUMMARY)
	@status=0; \
	$(MAKE) --no-print-directory test-normal || status=1; \
	$(MAKE) --no-print-directory test-web || status=1; \
	$(MAKE) --no-print-directory test-exact || status=1; \
	$(MAKE) --no-print-directory test-cross || status=1; \
	$(MAKE) --no-print-directory test-asan || status=1; \
	$(MAKE) --no-print-directory test-tsan || status=1; \
	$(MAKE) --no-print-directory fuzz || status=1; \
	echo "make test: $$(paste -sd';' $(SUMMARY) | sed 's/;/; /g')"; \
	rm -f $(SUMMARY); exit $$status

# Runs ctest in directory $(1) and records "$(2) N/M passed" (or the failures).
define run_ctest
	@(cd $(1) && QT_QPA_PLATFORM=offscreen $(3) ctest --output-on-failure -j $(JOBS)) \
	  > $(1)/ctest.log 2>&1; \
	status=$$?; \
	sed -n '/tests passed/,$$p' $(1)/ctest.log; \
	grep -E '^[0-9]+% tests passed' $(1)/ctest.log | tail -1 | \
	  sed -E 's|^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)|$(2) \2 tests, \1 failed|' \
	  >> $(SUMMARY); \
	if [ $$status -ne 0 ]; then \
	  echo "$(2): the failing tests' output is in $(1)/ctest.log"; \
	  grep -B2 -A30 -E '\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout' $(1)/ctest.log | head -200; \
	fi; \
	exit $$status
endef

test-normal: build
	$(call run_ctest,$(BUILD),normal,)

# The browser build against the desktop's frames in headless Chromium (tests/web). Said plainly
# and skipped when Emscripten or Chromium is missing and cannot be installed, or when npm cannot
# fetch puppeteer-core.
test-web: build
	@if ! $(MAKE) --no-print-directory web-deps >/dev/null 2>&1; then \
	  echo "web: SKIPPED, Emscripten or Chromium is missing and cannot be installed here (run make web-deps as root)" | tee -a $(SUMMARY); \
	  exit 0; \
	fi; \
	start=$$(date +%s); mkdir -p $(WEB_BUILD); \
	if ! $(MAKE) --no-print-directory web > $(WEB_BUILD)/build.log 2>&1; then \
	  tail -30 $(WEB_BUILD)/build.log; \
	  echo "web: FAILED to build (see $(WEB_BUILD)/build.log)" | tee -a $(SUMMARY); exit 1; \
	fi; \
	if [ ! tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ] && \
	   ! (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) > $(WEB_BUILD)/npm.log 2>&1; then \
	  echo "web: SKIPPED, npm could not install puppeteer-core (see $(WEB_BUILD)/npm.log)" | tee -a $(SUMMARY); \
	  exit 0; \
	fi; \
	node tests/web/web_test.mjs --torvelle $(BUILD)/torvelle --site $(WEB_BUILD) > $(WEB_BUILD)/test.log 2>&1; \
	status=$$?; \
	for unit in "band_render_test:the banded drawing in WebAssembly, each arithmetic against the plain walk" \
	            "step_test:the step in WebAssembly, each width against the law cell by cell" \
	            "number_text_test:the number texts in WebAssembly, read and written as on the desktop"; do \
	  test=$${unit%%:*}; log=$(WEB_BUILD)/$${test}_web.log; \
	  if NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)/cmake --target $${test}_web > $$log 2>&1 && \
	     node $(WEB_BUILD)/cmake/$${test}_web.js >> $$log 2>&1; then \
	    echo "ok   $${unit#*:}" >> $(WEB_BUILD)/test.log; \
	  else \
	    echo "FAIL $${unit#*:}" >> $(WEB_BUILD)/test.log; \
	    tail -40 $$log | sed 's/^/     /' >> $(WEB_BUILD)/test.log; status=1; \
	  fi; \
	done; \
	cat $(WEB_BUILD)/test.log; \
	checks=$$(grep -cE '^(ok  |FAIL)' $(WEB_BUILD)/test.log); failed=$$(grep -c '^FAIL' $(WEB_BUILD)/test.log); \
	if [ $$status -ne 0 ] && [ $$failed -eq 0 ]; then \
	  echo "web: FAILED, the test did not run to its end (see $(WEB_BUILD)/test.log)" >> $(SUMMARY); \
	else \
	  echo "web $$checks checks, $$failed failed, $$(( $$(date +%s) - start )) s" >> $(SUMMARY); \
	fi; \
	exit $$status

# The exactness tests (every fast path against the plain one, deferral, preset loading, the
# banded drawing against the plain walk) again in the builds a packager may choose: Release
# (-O3), Release for x86-64-v3 (AVX2 with FMA) where this machine runs it, and Release built by
# clang (installed for the fuzzer) rather than GCC. Each build's
# program must also print and write, byte for byte, what the default build's does.
EXACT_TESTS := step_test field_test number_text_test preset_load_test band_render_test render_test
test-exact: build
	@status=0; summary=""; \
	for variant in release v3 clang; do \
	  dir=build-$$variant; flags="-DCMAKE_BUILD_TYPE=Release -DTORVELLE_BENCH=OFF"; \
	  if [ $$variant = clang ]; then flags="$$flags -DCMAKE_CXX_COMPILER=clang++"; fi; \
	  if [ $$variant = v3 ]; then \
	    if ! grep -qw avx2 /proc/cpuinfo || ! grep -qw fma /proc/cpuinfo; then \
	      summary="$$summary, v3 SKIPPED (no AVX2 with FMA here)"; continue; \
	    fi; \
	    flags="$$flags -DCMAKE_CXX_FLAGS=-march=x86-64-v3"; \
	  fi; \
	  cmake -S . -B $$dir -G Ninja $$flags $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build $$dir -j $(JOBS) --target $(EXACT_TESTS) torvelle > $$dir/build.log 2>&1 || \
	    { tail -30 $$dir/build.log; summary="$$summary, $$variant FAILED to build"; status=1; continue; }; \
	  failed=0; tests=0; \
	  for t in $(EXACT_TESTS); do \
	    ./$$dir/tests/$$t > $$dir/$$t.log 2>&1 || { failed=$$((failed + 1)); grep -B2 -A20 'Failure' $$dir/$$t.log | head -60; }; \
	    tests=$$((tests + $$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from.*/\1/p' $$dir/$$t.log | tail -1))); \
	  done; \
	  sh tests/same_bits/run.sh $(CURDIR)/$(BUILD)/torvelle $(CURDIR)/$$dir/torvelle > $$dir/same_bits.log 2>&1 || \
	    { cat $$dir/same_bits.log; failed=$$((failed + 1)); }; \
	  [ $$failed -eq 0 ] || status=1; \
	  summary="$$summary, $$variant $$tests tests and the same bits as the default build: $$failed failed"; \
	done; \
	echo "exact:$${summary#,}" | tee -a $(SUMMARY); \
	exit $$status

# The exactness tests and the same bits on other processors (tests/cross_exact.sh): the core,
# its tests and a scripted run without Qt (-DTORVELLE_CORE_ONLY=ON, tests/cross) built by
# Debian's cross compilers for CROSS_TARGETS, run under qemu-user, and compared byte for byte
# with $(BUILD)/torvelle. s390x is big-endian; armhf has 32-bit pointers and no 128-bit integer;
# arm64 and ppc64el may be added. About 3 minutes on 8 cores.
CROSS_TARGETS ?= s390x armhf
CROSS_BUILD := build-cross
CROSS_COMPILER_s390x := g++-s390x-linux-gnu
CROSS_COMPILER_armhf := g++-arm-linux-gnueabihf
CROSS_COMPILER_arm64 := g++-aarch64-linux-gnu
CROSS_COMPILER_ppc64el := g++-powerpc64le-linux-gnu
test-cross: build
	@$(MAKE) --no-print-directory deps \
	  PACKAGES="qemu-user googletest $(foreach t,$(CROSS_TARGETS),$(CROSS_COMPILER_$(t)))"
	@mkdir -p $(CROSS_BUILD); CROSS_BUILD=$(CROSS_BUILD) JOBS=$(JOBS) sh tests/cross_exact.sh $(BUILD)/torvelle $(CROSS_TARGETS) \
	  > $(CROSS_BUILD)/cross.log 2>&1; status=$$?; cat $(CROSS_BUILD)/cross.log; \
	if [ $$status -eq 0 ] || grep -q '^cross: .*tests' $(CROSS_BUILD)/cross.log; then \
	  sed -n 's/^cross: \(.*tests.*\)/cross: \1/p' $(CROSS_BUILD)/cross.log | tail -1 >> $(SUMMARY); \
	else \
	  echo "cross: FAILED before its tests ran (see $(CROSS_BUILD)/cross.log)" >> $(SUMMARY); \
	fi; \
	exit $$status

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTORVELLE_SANITIZE=ON -DTORVELLE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call run_ctest,$(ASAN_BUILD),sanitized,ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

# Under ThreadSanitizer: the frames drawn during the pump's pause and the helper thread, the
# recorder with its worker, and the window drawing a big field on several threads. FFmpeg's and Qt's
# own libraries are not instrumented, but their threads and locks are seen; nothing is
# suppressed, since a race on our pixels can be reported from inside Qt's code that reads them.
TSAN_TESTS := frame_ahead_test recorder_test
TSAN_QT_TESTS := windowShowsTheFramePixelForPixel
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DTORVELLE_SANITIZE_THREADS=ON -DTORVELLE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS) qt_host_test
	@export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/qt_tsan.supp; \
	log=$(TSAN_BUILD)/test.log; : > $$log; status=0; passed=0; \
	for t in $(TSAN_TESTS); do \
	  echo "== $$t" >> $$log; \
	  ./$(TSAN_BUILD)/tests/$$t > $(TSAN_BUILD)/$$t.log 2>&1 || status=1; \
	  cat $(TSAN_BUILD)/$$t.log >> $$log; \
	  n=$$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$$/\1/p' $(TSAN_BUILD)/$$t.log); \
	  passed=$$((passed + $${n:-0})); \
	done; \
	echo "== qt_host_test $(TSAN_QT_TESTS)" >> $$log; \
	QT_QPA_PLATFORM=offscreen ./$(TSAN_BUILD)/tests/qt_host_test $(TSAN_QT_TESTS) \
	  > $(TSAN_BUILD)/qt_host_test.log 2>&1 || status=1; \
	cat $(TSAN_BUILD)/qt_host_test.log >> $$log; \
	n=$$(grep -E '^PASS +: ' $(TSAN_BUILD)/qt_host_test.log | grep -cvE '::(init|cleanup)TestCase\('); \
	passed=$$((passed + n)); \
	if [ $$status -eq 0 ]; then \
	  echo "threads: $$passed tests, 0 failed" | tee -a $(SUMMARY); \
	else \
	  grep -A40 -E 'WARNING: ThreadSanitizer|Failure|^FAIL!' $$log | head -120; \
	  echo "threads: FAILED (see $$log)" | tee -a $(SUMMARY); \
	fi; \
	exit $$status

# The settings reader under libFuzzer for $(FUZZ_SECONDS) s; its log (with the dictionary it
# recommends) stays in $(FUZZ_BUILD)/fuzz.log.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTORVELLE_FUZZ=ON -DTORVELLE_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target settings_fuzz
	@mkdir -p $(FUZZ_BUILD)/corpus; \
	./$(FUZZ_BUILD)/tests/settings_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	  -max_len=8192 -dict=tests/fuzz/settings.dict -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus tests/fuzz/seeds > $(FUZZ_BUILD)/fuzz.log 2>&1; \
	status=$$?; \
	runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_BUILD)/fuzz.log); \
	if [ $$status -eq 0 ]; then \
	  echo "fuzz: $(FUZZ_SECONDS) s, $${runs:-?} inputs, no finding" | tee -a $(SUMMARY); \
	else \
	  grep -E 'ERROR|SUMMARY|Test unit written' $(FUZZ_BUILD)/fuzz.log | head -20; \
	  echo "fuzz: FAILED after $${runs:-?} inputs (see $(FUZZ_BUILD)/fuzz.log)" | tee -a $(SUMMARY); \
	fi; \
	exit $$status

# The sine and cosine tests with TRIG_SAMPLES random arguments instead of the sample that
# `make test` runs, split between the cores, each thread with its own MPFR variables.
TRIG_SAMPLES ?= 100000000
check-math: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target trig_test
	@start=$$(date +%s); \
	TORVELLE_TRIG_SAMPLES=$(TRIG_SAMPLES) ./$(BUILD)/tests/trig_test; status=$$?; \
	echo "check-math: $(TRIG_SAMPLES) random arguments and the fixed tables, $$(( $$(date +%s) - start )) s, $$([ $$status -eq 0 ] && echo passed || echo FAILED)"; \
	exit $$status

bench: build
	@python3 bench/table.py $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(CROSS_BUILD)
