#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs scripts/install-deps.sh on a made-up system: an empty environment whose
# PATH holds bash and, as the case asks, stand-ins for id, dpkg-query, apt-get
# and sudo that record what they were asked to do. Checks the exit status, what
# the script printed and what it ran.
# Usage: install_deps_test.sh SCRIPT CASE
set -euo pipefail

script=$1
case=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
bash_path=$(command -v bash)
ln -s "$bash_path" "$bin/bash"
touch "$work/ran"

stub() {
  printf '#!%s\n%s\n' "$bash_path" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
# A user id, 0 for root.
user() { stub id "echo $1"; }
# Debian, with ninja-build and libsodium-dev not installed; or with nothing
# missing.
debian_missing_two() {
  # shellcheck disable=SC2016 # expanded by the stand-in, not here
  stub dpkg-query 'case "$3" in ninja-build | libsodium-dev) exit 1 ;; *) printf "install ok installed" ;; esac'
}
debian_complete() { stub dpkg-query 'printf "install ok installed"'; }
apt_get() { stub apt-get "echo \"apt-get \$*\" >>'$work/ran'"; }
sudo_stub() { stub sudo "echo sudo >>'$work/ran'; exec \"\$@\""; }

fail() {
  echo "FAIL ($case): $*"
  echo "--- output:"
  cat "$work/out"
  echo "--- ran:"
  cat "$work/ran"
  exit 1
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_output() {
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$work/out" || fail "output lacks: $text"
  done
}
expect_ran() { [ "$(cat "$work/ran")" = "$1" ] || fail "ran other commands than: $1"; }

readonly requirements=("CMake >= 3.25" "g++" "clang" "libxml2" "libsodium" "CLI11"
  "GoogleTest and GoogleMock >= 1.12" "Google Benchmark" "pkg-config" "Ninja")
readonly install_two="apt-get install -y -q --no-install-recommends ninja-build libsodium-dev"

case $case in
  not_debian) user 1000 ;;
  no_apt_get) user 0 && debian_missing_two ;;
  no_sudo) user 1000 && debian_missing_two && apt_get ;;
  root) user 0 && debian_missing_two && apt_get ;;
  sudo) user 1000 && debian_missing_two && apt_get && sudo_stub ;;
  nothing_missing) user 1000 && debian_complete ;;
  *) echo "unknown case $case" && exit 2 ;;
esac

status=0
env -i PATH="$bin" HOME="$work" "$script" >"$work/out" 2>&1 || status=$?

case $case in
  not_debian)
    expect_status 1
    expect_output "no dpkg-query" "Debian packages only" "${requirements[@]}"
    expect_ran ""
    ;;
  no_apt_get)
    expect_status 1
    expect_output "no apt-get" "ninja-build libsodium-dev" "${requirements[@]}"
    expect_ran ""
    ;;
  no_sudo)
    expect_status 1
    expect_output "there is no sudo" "Run as root:" \
      "apt-get update && apt-get install -y --no-install-recommends ninja-build libsodium-dev"
    expect_ran ""
    ;;
  root)
    expect_status 0
    expect_ran "apt-get update -q
$install_two"
    ;;
  sudo)
    expect_status 0
    expect_ran "sudo
apt-get update -q
sudo
$install_two"
    ;;
  nothing_missing)
    expect_status 0
    [ ! -s "$work/out" ] || fail "printed something"
    expect_ran ""
    ;;
esac
echo "ok ($case)"
