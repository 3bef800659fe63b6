#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing MiravexCore needs,
# and only those that are missing. Where it cannot (no dpkg-query or apt-get,
# or neither root nor sudo), it says what is needed and exits with 1.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libxml2-utils libcli11-dev pkg-config
  libsodium-dev libkeyutils-dev doxygen
  libexpat1-dev libpugixml-dev
  zsh fish
)

# What the packages above provide, for a system without them. Bash builtins
# only: the system may lack even coreutils' cat on the PATH.
requirements() {
  printf '%s\n' \
    "MiravexCore needs, to build and test (minimum versions where the build asks" \
    "for one, otherwise the versions it is tested with, Debian 12's):" \
    "  CMake >= 3.25" \
    "  Ninja (tested: 1.11)" \
    "  a C++17 compiler: g++ (tested: 12) or clang (tested: 14); the asan, tsan" \
    "    and fuzz presets need clang with its sanitizer runtimes" \
    "  pkg-config (tested: pkgconf 1.8)" \
    "  libxml2, its headers and xmllint (tested: 2.9.14)" \
    "  libsodium and its headers (tested: 1.0.18)" \
    "  libkeyutils and its headers (tested: 1.6.3)" \
    "  CLI11 (tested: 2.1.2)" \
    "  GoogleTest and GoogleMock >= 1.12" \
    "  Google Benchmark (tested: 1.7.1), expat (tested: 2.5.0) and pugixml" \
    "    (tested: 1.13), for the bench preset" \
    "  clang-format (tested: 14), to check the formatting" \
    "  zsh (tested: 5.9) and fish (tested: 3.6), whose completions the tests load" \
    "  Doxygen (tested: 1.9.4), for the API reference"
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps.sh: this system has no dpkg-query, so it is not Debian-based;" >&2
  echo "this script installs Debian packages only. Install these yourself:" >&2
  requirements >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps.sh: these packages are missing, and there is no apt-get to install" >&2
  echo "them: ${missing[*]}" >&2
  requirements >&2
  exit 1
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and there is no sudo. Run as root:" >&2
    echo "  $install_command" >&2
    exit 1
  fi
  sudo="sudo"
fi

echo "Installing missing packages: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
