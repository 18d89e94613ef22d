# The two entry points a newcomer needs: `make run` and `make test`.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# Seconds of fuzzing: `make fuzz FUZZ_SECONDS=1800` for a long run; the tests run a short one.
FUZZ_SECONDS ?= 60
# The fuzzer's progress lines go to $(FUZZ_BUILD)/fuzz.log; FUZZ_VERBOSE=1 shows them as they come.
FUZZ_VERBOSE ?= 0
JOBS ?= $(shell nproc)

.PHONY: setup build run test sanitize-test fuzz clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The window alone: the tests are built by `make test`.
run: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target kavix-explorer
	$(BUILD)/kavix-explorer

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize-test
	$(MAKE) fuzz

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVIX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Every layout under libFuzzer for FUZZ_SECONDS; fails on a crash, a sanitizer report, an input
# that takes over 2 s or a run that needs over 2 GB. Inputs may reach 1 MiB: a disc image's UDF
# anchor lies at 512 KiB.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVIX_FUZZ=ON -DKAVIX_QT=OFF -DKAVIX_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	rm -rf $(FUZZ_BUILD)/seeds && $(FUZZ_BUILD)/fuzz/kavix_fuzz_seeds $(FUZZ_BUILD)/seeds
	mkdir -p $(FUZZ_BUILD)/corpus
	cd $(FUZZ_BUILD) && run() { fuzz/kavix_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=2 \
	  -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=1048576 -print_final_stats=1 \
	  -dict=$(CURDIR)/fuzz/kavix.dict corpus seeds; }; \
	if [ "$(FUZZ_VERBOSE)" = 1 ]; then run; else \
	  status=0; run > fuzz.log 2>&1 || status=$$?; \
	  if [ $$status -eq 0 ]; then grep -E '^(Done |stat::)' fuzz.log; else tail -n 100 fuzz.log; fi; \
	  echo "fuzz: the whole output is in $(FUZZ_BUILD)/fuzz.log"; exit $$status; fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
