#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ file of the Linux build in build/
# (or $BUILD_DIR), each file once, $TIDY_JOBS at a time (all processors unless set). The build
# must have been made (scripts/build.sh): the compile commands and the generated moc files come
# from it. Prints each finding; fails when there is any, naming the files last.
#   scripts/tidy.sh [FILE...]    only these files of the build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}
jobs=${TIDY_JOBS:-$(nproc)}
database=$build_dir/compile_commands.json
if [ ! -f "$database" ]; then
  echo "no $database: build first (scripts/build.sh)" >&2
  exit 1
fi

# The project's own sources, not what CMake generates into the build folder.
mapfile -t files < <(python3 - "$database" "$root" "$@" <<'EOF'
import json, os, sys
database, root, wanted = sys.argv[1], sys.argv[2], {os.path.abspath(f) for f in sys.argv[3:]}
files = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if os.path.relpath(path, root).split(os.sep)[0] in ("src", "tests", "bench", "fuzz"):
        files.add(path)
print("\n".join(sorted(f for f in files if not wanted or f in wanted)))
EOF
)
if [ ${#files[@]} -eq 0 ] || [ -z "${files[0]}" ]; then
  echo "no C++ file of the project in $database" >&2
  exit 1
fi

# Each file's findings are printed together once it is done; a file with any is named in $found.
found=$(mktemp)
trap 'rm -f "$found"' EXIT
export build_dir found
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  if ! out=$(clang-tidy -p "$build_dir" --quiet "$1" 2>&1); then
    printf "%s\n" "$out"
    echo "$1" >>"$found"
  fi' tidy || true
if [ -s "$found" ]; then
  echo "clang-tidy found something in: $(sort "$found" | sed "s|^$root/||" | xargs)"
  exit 1
fi
echo "clang-tidy: ${#files[@]} files, nothing found"
