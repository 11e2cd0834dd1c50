#!/usr/bin/env bash
# The README's way to give a build its settings, from a fresh clone of this
# checkout's last commit: the settings in the environment of the first
# command, with nothing set up before it. The clone borrows this checkout's
# node_modules, so the test reaches no registry.
#   build_settings.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$source_dir" "$work/clone"
cp -a "$source_dir/node_modules" "$work/clone/"
# Newer than the clone's lock file, as after npm ci.
touch "$work/clone/node_modules/.package-lock.json"
cd "$work/clone"

expect_built_in() {
  local folder=$1
  shift
  local object=$folder/CMakeFiles/corvane_core.dir/generated/endpoints.cpp.o
  cmake --build "$folder" --target "${object#"$folder"/}" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    echo "FAIL: the endpoints table does not build"
    exit 1
  }
  for value in "$@"; do
    grep -qF -- "$value" "$object" || {
      echo "FAIL: $value is not built into the endpoints table"
      exit 1
    }
  done
}

CV_OAUTH_CLIENT_ID=client-0123 CV_DISCORD_APP_ID=4567 CV_CURSEFORGE_KEY='$2a$10$k3y' \
  scripts/configure build >"$work/first.log" 2>&1 || {
  cat "$work/first.log"
  echo "FAIL: the first command on a fresh clone did not set the build up"
  exit 1
}
expect_built_in build client-0123 4567 '$2a$10$k3y'

# A later run without them keeps what the first one was given.
scripts/configure build >"$work/second.log" 2>&1 || {
  cat "$work/second.log"
  echo "FAIL: a second run without the settings did not set the build up"
  exit 1
}
expect_built_in build client-0123 4567 '$2a$10$k3y'
# A folder set up by plain cmake, as an older README said, is started over
# for Ninja and keeps the settings it was given.
cmake -S . -B old -DCV_OAUTH_CLIENT_ID=client-old >"$work/old.log" 2>&1 || {
  cat "$work/old.log"
  echo "FAIL: plain cmake did not set the old folder up"
  exit 1
}
scripts/configure old >"$work/again.log" 2>&1 || {
  cat "$work/again.log"
  echo "FAIL: a folder made by plain cmake stopped scripts/configure"
  exit 1
}
expect_built_in old client-old
echo "PASS: the settings of the first command are built in and kept, in a plain cmake folder too"
