#!/usr/bin/env bash
# A checkout that belongs to another user, as a forge's runner mounts its own
# into the container where root runs the steps: once .ci/trust-checkout has
# marked it (as .ci/install does), git must work in it, and a clone of it by
# its path must succeed, as .ci/release and tests/rebuild-and-compare make
# one. Needs root, to give a copy of the tree to another user.
set -euo pipefail
source=$(realpath "$(dirname "$0")/..")

if [ "$(id -u)" != 0 ]; then
  [ "${CI:-}" != true ] || { echo "CI cannot skip: giving a checkout to another user needs root" >&2; exit 1; }
  echo "skipped: giving a checkout to another user needs root"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A bundle carries the history whoever owns the tree it comes from. The
# tree may be another user's checkout itself, which git works in as this
# user's configuration allows.
git -C "$source" bundle create -q "$work/tree.bundle" HEAD
# From here on, git's global configuration is this test's own, empty at first.
export GIT_CONFIG_GLOBAL=$work/gitconfig
: >"$GIT_CONFIG_GLOBAL"
git -c advice.detachedHead=false clone -q "$work/tree.bundle" "$work/checkout"
chown -R 65534:65534 "$work/checkout"

if git -C "$work/checkout" status --porcelain >/dev/null 2>&1; then
  echo "git works in another user's checkout without being told: this test shows nothing here" >&2
  exit 1
fi
bash "$source/.ci/trust-checkout" "$work/checkout"
failed=0
git -C "$work/checkout" status --porcelain --untracked-files=no >/dev/null || failed=1
git -C "$work/checkout" rev-parse --short HEAD >/dev/null || failed=1
# The clone .ci/release builds in, and the two the rebuild comparison makes.
git -c advice.detachedHead=false clone -q "$work/checkout" "$work/clone" || failed=1
if [ "$failed" = 1 ]; then
  echo "git refuses another user's checkout after .ci/trust-checkout: .ci/run and .ci/release would fail on the forge" >&2
  exit 1
fi
echo "another user's checkout: git works in it, and it can be cloned"
