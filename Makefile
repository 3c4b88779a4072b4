# make run   - install what is missing, build, prepare build/program and start kiv
# make test  - install what is missing, build and run every test
# make test-sanitize - the unit tests again, built with AddressSanitizer and UBSan
# make bench - build Release into build-bench and print the performance table (bench/README.md)
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test test-sanitize build deps deps-test bench clean

deps:
	bash tools/install-deps.sh

deps-test:
	bash tools/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash tools/prepare-folder.sh $(BUILD)
	$(BUILD)/program/kiv

test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps-test
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS) -LE e2e

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target kivbench
	build-bench/bench/kivbench

clean:
	rm -rf $(BUILD) $(BUILD)-asan build-bench
