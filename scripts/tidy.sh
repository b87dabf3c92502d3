#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ file of the Linux build in build/
# (or $BUILD_DIR) and of the Windows build in build-win32/ (or $WIN32_BUILD_DIR): each file once per
# build, $TIDY_JOBS at a time (all processors unless set). The Linux build must have been made
# (scripts/build.sh): the compile commands and the generated moc files come from it. The Windows
# build is configured here where it is not yet; clang reads its files as the 32-bit Windows target
# sees them, with mingw-w64's headers and C++ library, so the files both builds share are read a
# second time there, in their Windows branches and with 32-bit sizes. Prints each finding; fails
# when there is any, naming the files last.
#   scripts/tidy.sh [FILE...]    only these files, in each build that compiles them
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=${BUILD_DIR:-build}
windows_build=${WIN32_BUILD_DIR:-build-win32}
jobs=${TIDY_JOBS:-$(nproc)}
if [ ! -f "$linux_build/compile_commands.json" ]; then
  echo "no $linux_build/compile_commands.json: build first (scripts/build.sh)" >&2
  exit 1
fi
if [ ! -f "$windows_build/compile_commands.json" ]; then
  if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
    echo "no mingw-w64 for the Windows build's files: scripts/test-windows.sh installs it" >&2
    exit 1
  fi
  cmake -S . -B "$windows_build" -G Ninja --toolchain cmake/mingw-w64-i686.cmake >/dev/null
fi

# Clang in place of the cross g++ of the Windows database: its target, its sysroot, and the C++
# library's headers from the g++ itself. GCC's own headers (intrinsics, stddef.h) stay clang's.
windows_compiler=$(python3 - "$windows_build/compile_commands.json" <<'EOF'
import json, shlex, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith(".cpp"))
print(entry["arguments"][0] if "arguments" in entry else shlex.split(entry["command"])[0])
EOF
)
windows_args=(--extra-arg-before="--target=$("$windows_compiler" -dumpmachine)")
while read -r dir; do
  case $dir in
    */c++*) windows_args+=(--extra-arg-before="-isystem$dir") ;;
    */"$("$windows_compiler" -dumpmachine)"/include)
      windows_args+=(--extra-arg-before="--sysroot=$(realpath "$dir/..")") ;;
  esac
done < <("$windows_compiler" -xc++ -E -v - </dev/null 2>&1 |
  sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ //p')

# "build<TAB>file" for each of the project's own sources in each build (not what CMake generates
# into a build folder, nor GoogleTest's sources that the Windows build compiles).
mapfile -t jobs_list < <(python3 - "$root" "$linux_build" "$windows_build" "$@" <<'EOF'
import json, os, sys
root, builds, wanted = sys.argv[1], sys.argv[2:4], {os.path.abspath(f) for f in sys.argv[4:]}
found = set()
for build in builds:
    files = set()
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, root)
        if relative.split(os.sep)[0] in ("src", "tests", "bench", "fuzz") and \
                path.endswith((".cpp", ".cc")) and (not wanted or path in wanted):
            files.add(path)
    found |= files
    for path in sorted(files):
        print(f"{build}\t{path}")
for path in sorted(wanted - found):
    print(f"missing\t{path}")
EOF
)
for job in "${jobs_list[@]}"; do
  if [ "${job%%$'\t'*}" = missing ]; then
    echo "not a C++ file of either build: ${job#*$'\t'}" >&2
    exit 1
  fi
done
if [ ${#jobs_list[@]} -eq 0 ] || [ -z "${jobs_list[0]}" ]; then
  echo "no C++ file of the project in $linux_build or $windows_build" >&2
  exit 1
fi

# Each file's findings are printed together once it is done; a file with any is named in $found.
found=$(mktemp)
windows_args_file=$(mktemp)
trap 'rm -f "$found" "$windows_args_file"' EXIT
printf '%s\n' "${windows_args[@]}" >"$windows_args_file"
export windows_build found windows_args_file
printf '%s\0' "${jobs_list[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  build=${1%%$'"'\t'"'*} file=${1#*$'"'\t'"'} args=()
  [ "$build" = "$windows_build" ] && mapfile -t args <"$windows_args_file"
  if ! out=$(clang-tidy -p "$build" --quiet "${args[@]}" "$file" 2>&1); then
    printf "%s\n" "$out"
    echo "${file#$PWD/} ($build)" >>"$found"
  fi' tidy || true
if [ -s "$found" ]; then
  echo "clang-tidy found something in: $(sort "$found" | xargs)"
  exit 1
fi
echo "clang-tidy: ${#jobs_list[@]} files of $linux_build and $windows_build, nothing found"
