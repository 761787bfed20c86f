# make run: install what is missing, build, start the program.
# make test: install what is missing, build and run every test, then again under
#            AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzzing run.

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev \
            libbenchmark-dev qt6-base-dev libgl-dev xvfb xauth x11-apps locales \
            fonts-urw-base35 xdotool help2man appstream desktop-file-utils file
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-normal test-asan fuzz bench clean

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

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/torvelle

test: test-normal test-asan fuzz

test-normal: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTORVELLE_SANITIZE=ON -DTORVELLE_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@if [ -f tests/fuzz/settings_fuzz.cpp ]; then \
	  cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTORVELLE_FUZZ=ON -DTORVELLE_BENCH=OFF >/dev/null && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) --target settings_fuzz && \
	  mkdir -p $(FUZZ_BUILD)/corpus && \
	  seeds=""; [ -d tests/fuzz/seeds ] && seeds=tests/fuzz/seeds; \
	  ./$(FUZZ_BUILD)/tests/settings_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	    -max_len=8192 -dict=tests/fuzz/settings.dict -print_final_stats=1 $(FUZZ_BUILD)/corpus $$seeds; \
	fi

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
