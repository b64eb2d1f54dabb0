# make run   installs what is missing, builds and starts Tamrivo
# make test  the same set-up, then every test: the style checks (formatting, every include
#            against the layer table, the page scripts' lint), the Windows platform layer
#            under wine, a bounded fuzzing run of the workbook reader, ctest in the release
#            build, the static analysis of .clang-tidy over that build, and ctest in the
#            ASan+UBSan build
# make run-server   builds and starts the service server on 127.0.0.1:8080 (SQLite)
# make bench-server the service server's load figures
# make windows           the one-file Windows program and its installer, cross-built on
#                        Debian (build/windows-release); the first run builds the libraries
# make test-windows-app  that program under wine: start-up, dialogs, update, installer, and
#                        browser tasks end to end (open-all shortcut, a 30-student paste)
JOBS ?= $(shell nproc)

.PHONY: run test deps screenshots build build-asan test-release test-asan test-windows bench-neis bench-ai fuzz bench \
	clean \
	check-layers format-check lint-js tidy bench-startup run-server bench-server windows test-windows-app

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/release/bin/tamrivo

# Every window on each school screen, as PNG files in build/screenshots/<screen>.
screenshots: build
	cmake --build --preset release -j $(JOBS) --target screenshots
	rm -rf build/screenshots
	cp -r build/release/screenshots build/screenshots

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS) -LE no-sanitizer

# tidy after test-release: it reads the compile commands of the release build made there.
test: check-layers format-check lint-js test-windows fuzz test-release tidy test-asan

# Every #include of src/, server/, tools/, tests/ and benchmarks/ against the table of
# allowed areas in scripts/layers.txt (Qt only in the GUI layer); the check's own cases first.
check-layers:
	@python3 tests/layers/check_layers_test.py
	@python3 scripts/check_layers.py

# Every C++ file as clang-format writes it; scripts/check-format.sh --fix rewrites them.
format-check: deps
	@bash scripts/check-format.sh

# The page scripts (src/core/<area>/scripts/*.js): node --check and eslint with
# .eslintrc.json; scripts/check-js.sh --fix lets eslint rewrite their layout.
lint-js: deps
	@bash scripts/check-js.sh

# The static analysis of .clang-tidy over the release build's sources; any finding fails.
tidy: build
	run-clang-tidy -p build/release -j $(JOBS) -quiet "$(CURDIR)/(src|server|tests|tools|benchmarks)/"

# Widget tests draw offscreen; the program itself uses the desktop's platform.
test-release test-asan: export QT_QPA_PLATFORM = offscreen

# The Windows platform layer: cross-built with mingw-w64, tested under wine.
test-windows: deps
	bash scripts/test-windows.sh

# The Windows program: libraries from Debian's source packages, cross-built once into a
# cache (scripts/windows-sdk.sh), then tamrivo.exe and tamrivo-setup.exe.
windows: deps
	bash scripts/build-windows.sh

test-windows-app: deps
	bash scripts/test-windows-app.sh

# NEIS paste figures: WebDriver commands and milliseconds per grid row.
bench-neis: deps
	cmake --preset release
	cmake --build --preset release --target neis_paste_bench -j $(JOBS)
	./build/release/bin/neis_paste_bench

# AI comment figures: whole runs of 30 and 150 students against a loopback model that
# answers each call in 2 s, batches side by side and one after another.
bench-ai: deps
	cmake --preset release
	cmake --build --preset release --target ai_run_bench -j $(JOBS)
	./build/release/bin/ai_run_bench

# Workbook reader fuzzing: two libFuzzer targets built with clang, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 15
fuzz: deps
	bash tests/fuzz/run_fuzz.sh $(FUZZ_SECONDS)

# Workbook reading figures: excel_to_df against openpyxl, the inflate-only floor and peak
# memory, on 20,000 and 200,000 rows with shared and inline texts; then the record check
# of 10,000 texts with the shipped rules and with 1,000 more.
bench: deps
	cmake --preset release
	cmake --build --preset release --target workbook_benchmark record_check_benchmark -j $(JOBS)
	./build/release/bin/workbook_benchmark
	./build/release/bin/record_check_benchmark

# Start-up figures: the program's start to its mapped main window and its idle memory,
# side by side with a bare Qt Widgets window, on a display of its own.
STARTUP_RUNS ?= 12
bench-startup: build
	cmake --build --preset release --target startup_bench bare_qt_window -j $(JOBS)
	cd build/release/bin && xvfb-run -a -s "-screen 0 1366x768x24" \
	  ./startup_bench $(STARTUP_RUNS) ./tamrivo "Tamrivo  V" ./bare_qt_window "bare window"

# The service server on this machine: SQLite in build/server-data, plain HTTP on
# 127.0.0.1:8080. More settings through SERVER_FLAGS, e.g.
#   make run-server SERVER_FLAGS="--upstream URL --upstream-key-file FILE"
SERVER_FLAGS ?=
run-server: deps
	cmake --preset release
	cmake --build --preset release --target tamrivo-server -j $(JOBS)
	mkdir -p build/server-data/edu
	[ -e build/server-data/edu/index.html ] || cp server/edu/index.html build/server-data/edu/
	./build/release/bin/tamrivo-server --data build/server-data --listen 127.0.0.1:8080 \
	  --public-url http://127.0.0.1:8080/ $(SERVER_FLAGS)

# Server figures at a national peak (loopback only, a few minutes): the server beside the
# model stand-in called directly, slow and flooding clients, clients giving up, and a
# throw-away PostgreSQL stopped and hung under load.
bench-server: deps
	cmake --preset release
	cmake --build --preset release --target server_bench -j $(JOBS)
	bash tests/server/with_postgres.sh --or-without ./build/release/bin/server_bench

clean:
	rm -rf build
