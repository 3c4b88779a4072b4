# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# make run   - install what is missing, build, prepare ~/.local/share/kiv and start kiv on it
# make test  - install what is missing, build and run every test
# make test-sanitize - the unit tests again, built with AddressSanitizer and UBSan
# make bench - build Release into build-bench and print the performance table (bench/README.md)
# make fuzz  - build the libFuzzer targets with clang into build-fuzz and run each for FUZZ_SECONDS
# make package - build the Debian package $(BUILD)/packages/kiv_<version>_<arch>.deb
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: run test test-sanitize build deps deps-test bench fuzz package clean

deps:
	bash tools/install-deps.sh

deps-test:
	bash tools/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target kiv kivplay kivdb kivrecur
	bash tools/prepare-folder.sh $(BUILD)
	$(BUILD)/program/kiv

test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps-test
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS) -LE 'e2e|recording'

bench:
	bash tools/install-deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target kivbench kiv
	build-bench/bench/kivbench

fuzz:
	bash tools/install-deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DKIV_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_timefields fuzz_bellfile
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

package: build
	bash tools/install-deps.sh package
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(BUILD)-asan build-bench build-fuzz
