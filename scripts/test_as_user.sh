#!/usr/bin/env bash
# Runs the test command once more as an ordinary user ($TEST_USER, by default nobody), on a copy
# of the tree that user owns, so that a test that passes only for root shows. Needs root, which
# sets up the packages first; run as anyone else, the test command alone already shows it.
# Extra CMake arguments are passed through to the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
user=${TEST_USER:-nobody}
if [ "$(id -u)" -ne 0 ]; then
  echo "test_as_user: already running as $(id -un); use scripts/test.sh" >&2
  exit 1
fi
scripts/setup.sh test
copy=$(mktemp -d /tmp/is6cab-as-user-XXXXXX)
trap 'rm -rf "$copy"' EXIT
# The tracked and the new files of the tree, without the build folders and the sample.
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$copy"
chown -R "$user" "$copy"
chmod 0755 "$copy"
echo "test_as_user: the tests as $user in $copy"
runuser -u "$user" -- env HOME="$copy" BUILD_DIR=build "$copy/scripts/test.sh" "$@"
