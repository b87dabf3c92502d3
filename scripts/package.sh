#!/usr/bin/env bash
# Builds the Debian package into build-deb/ (or $BUILD_DIR) from a release build with Debian's
# hardening flags, checks it with lintian (any error fails) and with the package tests, and
# prints the .deb's path. Installs dpkg-dev, file and lintian where missing.
#   scripts/package.sh                 build, check, print the path
#   scripts/package.sh --check NAME    one package test (run by ctest in the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-deb}

# The one .deb in the build folder.
the_package() {
  local found=("$build_dir"/pelmaro_*.deb)
  if [ ${#found[@]} -ne 1 ] || [ ! -f "${found[0]}" ]; then
    echo "expected one pelmaro_*.deb in $build_dir, found: ${found[*]}" >&2
    return 1
  fi
  echo "${found[0]}"
}

# Each check prints what it found wrong and fails; quiet when all is well.
check_depends() {  # the libraries linked, Qt's texts, SDL (opened at run time), Qt's Wayland plugin
  local control missing=0 field
  control=$(dpkg-deb --field "$1")
  echo "$control"
  for field in 'Depends:.*libqt6widgets6' 'Depends:.*libqt6network6' 'Depends:.*libqt6dbus6' \
    'Depends:.*libsndfile1' 'Depends:.*libpulse0' 'Depends:.*libglib2.0-0' 'Depends:.*libc6' \
    'Depends:.*qt6-translations-l10n' 'Recommends:.*libsdl2-2.0-0' 'Recommends:.*qt6-wayland' '^Section: sound$' \
    '^Homepage: https://brindlex.example/pelmaro$' \
    '^Maintainer: Brindlex <pelmaro@brindlex.example>$'; do
    grep -qE "$field" <<<"$control" || {
      echo "control has no line matching: $field" >&2
      missing=1
    }
  done
  return $missing
}

check_contents() {
  local contents missing=0 path
  contents=$(dpkg-deb --contents "$1" | awk '{print $6}')
  for path in ./usr/bin/pelmaro ./usr/lib/pelmaro/pelmaro-window.so \
    ./usr/share/applications/com.brindlex.Pelmaro.desktop \
    ./usr/share/metainfo/com.brindlex.Pelmaro.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/com.brindlex.Pelmaro.svg \
    ./usr/share/icons/hicolor/48x48/apps/com.brindlex.Pelmaro.png \
    ./usr/share/man/man1/pelmaro.1.gz ./usr/share/doc/pelmaro/copyright \
    ./usr/share/doc/pelmaro/changelog.Debian.gz; do
    grep -qxF "$path" <<<"$contents" || {
      echo "not in the package: $path" >&2
      missing=1
    }
  done
  # The caches belong to dpkg's triggers; one shipped here would clash with every other package.
  if grep -E 'mimeinfo\.cache|icon-theme\.cache' <<<"$contents"; then
    echo "the package holds a desktop cache" >&2
    missing=1
  fi
  return $missing
}

check_resolves() {  # apt finds every dependency, without installing anything
  apt-get install --simulate --no-install-recommends "$(realpath "$1")"
}

check_runs() {  # unpacked, the program finds its module and every library, and starts
  local tree
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  dpkg-deb -x "$1" "$tree"
  local binary not_found=0
  for binary in "$tree/usr/bin/pelmaro" "$tree/usr/lib/pelmaro/pelmaro-window.so"; do
    if ldd "$binary" | grep 'not found'; then
      echo "$binary: a library is missing" >&2
      not_found=1
    fi
  done
  [ $not_found -eq 0 ] || return 1
  "$tree/usr/bin/pelmaro" --version
}

check_lintian() {
  lintian --fail-on error --info "$1"
}

if [ "${1:-}" = --check ]; then
  package=$(the_package)
  "check_$2" "$package"
  exit
fi

needed=()
for p in dpkg-dev file lintian; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || needed+=("$p")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${needed[@]}"
fi

# Debian's flags for a package: fortified functions, the stack protector, read-only relocations
# bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMARO_BUILD_TESTS=OFF \
  -DPELMARO_PACKAGE_TEST=ON \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}"
rm -f "$build_dir"/pelmaro_*.deb
(cd "$build_dir" && cpack -G DEB)
package=$(the_package)
check_lintian "$package"
ctest --test-dir "$build_dir" --output-on-failure
echo "$(realpath "$package")"
