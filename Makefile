# The two entry points a newcomer needs: `make run` and `make test`.
BUILD ?= build
# The sanitizer build holds the fuzzer too, so the core is compiled once for both.
SAN_BUILD ?= build-sanitize
# Seconds of fuzzing: `make fuzz FUZZ_SECONDS=1800` for a long run; the tests run a short one.
FUZZ_SECONDS ?= 60
# The fuzzer's progress lines go to $(SAN_BUILD)/fuzz.log; FUZZ_VERBOSE=1 shows them as they come.
FUZZ_VERBOSE ?= 0
JOBS ?= $(shell nproc)
# The window and the tests share one build. Line tables are enough for a backtrace; full debug
# information would make the first build half as long again.
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# clang compiles the unoptimised sanitizer build in half of GCC's time, and libFuzzer needs it.
SAN_CONFIGURE = cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKAVIX_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1

.PHONY: setup build run test sanitize-test fuzz clean

setup:
	bash scripts/setup.sh

build: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# The window alone: the tests are built by `make test`.
run: setup
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target kavix-explorer
	$(BUILD)/kavix-explorer

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize-test
	$(MAKE) fuzz

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer; builds the fuzzer too.
sanitize-test: setup
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Every layout under libFuzzer for FUZZ_SECONDS; fails on a crash, a sanitizer report, an input
# that takes over 10 s or a run that needs over 2 GB. Inputs may reach 1 MiB: a disc image's UDF
# anchor lies at 512 KiB. An input of tens of thousands of tiny records is listed, extracted,
# rebuilt and relinked in a few seconds by this unoptimised build; a hang still stops the run.
fuzz: setup
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target kavix_fuzz kavix_fuzz_seeds
	rm -rf $(SAN_BUILD)/seeds && $(SAN_BUILD)/fuzz/kavix_fuzz_seeds $(SAN_BUILD)/seeds
	mkdir -p $(SAN_BUILD)/corpus
	cd $(SAN_BUILD) && run() { fuzz/kavix_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=1048576 -print_final_stats=1 \
	  -dict=$(CURDIR)/fuzz/kavix.dict corpus seeds; }; \
	if [ "$(FUZZ_VERBOSE)" = 1 ]; then run; else \
	  status=0; run > fuzz.log 2>&1 || status=$$?; \
	  if [ $$status -eq 0 ]; then grep -E '^(Done |stat::)' fuzz.log; else tail -n 100 fuzz.log; fi; \
	  echo "fuzz: the whole output is in $(SAN_BUILD)/fuzz.log"; exit $$status; fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-fuzz
