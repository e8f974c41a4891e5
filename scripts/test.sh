#!/usr/bin/env bash
# Installs what is missing, builds a test configuration (with a package-signing key pair
# generated here, never committed) and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-test
mkdir -p "$build/keys"
if [ ! -f "$build/keys/package.pem" ]; then
  openssl genpkey -algorithm ed25519 -out "$build/keys/package.pem"
  openssl pkey -in "$build/keys/package.pem" -pubout -out "$build/keys/package.pub.pem"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIM_WERROR=ON -DORLIM_BUILD_VARIANTS=ON \
  -DORLIM_PACKAGE_PUBLIC_KEY="$PWD/$build/keys/package.pub.pem" \
  -DORLIM_TEST_SIGNING_KEY="$PWD/$build/keys/package.pem"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
# The parsers of outside input under libFuzzer, a short fixed number of runs each.
scripts/fuzz.sh
