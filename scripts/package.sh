#!/usr/bin/env bash
# Builds the Debian package into build-deb/ (or $BUILD_DIR) from a release build with Debian's
# hardening flags, checks it with lintian (any error fails) and with the package tests, and
# prints the .deb's path. Installs dpkg-dev, file and lintian where missing.
#   scripts/package.sh                 build, check, print the path
#   scripts/package.sh --check NAME    one package test (run by ctest in the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-deb}

multiarch() { dpkg-architecture -qDEB_HOST_MULTIARCH; }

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
    'Depends:.*qt6-translations-l10n' 'Recommends:.*libsdl2-2.0-0' 'Recommends:.*qt6-wayland' \
    '^Section: sound$' \
    '^Maintainer: Brindlex <pelmaro@brindlex.example>$'; do
    grep -qE "$field" <<<"$control" || {
      echo "control has no line matching: $field" >&2
      missing=1
    }
  done
  # A homepage only when the build was given the project's site.
  local site
  site=$(sed -n 's/^PELMARO_WEB_ADDRESS:STRING=//p' "$build_dir/CMakeCache.txt")
  if [ -n "$site" ] && ! grep -qxF "Homepage: $site" <<<"$control"; then
    echo "control has no Homepage: $site" >&2
    missing=1
  elif [ -z "$site" ] && grep -q '^Homepage:' <<<"$control"; then
    echo "control names a homepage, but the build has no site" >&2
    missing=1
  fi
  return $missing
}

check_contents() {
  local contents missing=0 path
  contents=$(dpkg-deb --contents "$1" | awk '{print $6}')
  for path in ./usr/bin/pelmaro "./usr/lib/$(multiarch)/pelmaro/pelmaro-window.so" \
    ./usr/share/applications/com.brindlex.Pelmaro.desktop \
    ./usr/share/pelmaro/screenshots/pelmaro.png \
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
  for binary in "$tree/usr/bin/pelmaro" "$tree/usr/lib/$(multiarch)/pelmaro/pelmaro-window.so"; do
    if ldd "$binary" | grep 'not found'; then
      echo "$binary: a library is missing" >&2
      not_found=1
    fi
  done
  [ $not_found -eq 0 ] || return 1
  "$tree/usr/bin/pelmaro" --version
}

# Tags that only an upload to Debian can clear: a first upload closes its ITP bug, which only
# the archive's bug tracker can give.
lintian_upload_only=(initial-upload-closes-no-bugs)

check_lintian() {
  local IFS=,
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    --suppress-tags "${lintian_upload_only[*]}" "$1"
}

# The window module is private: in a folder of the package's own, which the dynamic linker never
# searches, so nothing has to run when it comes or goes. Without maintainer scripts and conffiles
# a removal leaves nothing of the package behind, not even its state.
check_scripts() {
  local control
  control=$(dpkg-deb --ctrl-tarfile "$1" | tar -t | sed 's|^\./||' | grep -v '^$')
  local unexpected
  unexpected=$(grep -vxE 'control|md5sums' <<<"$control" || true)
  if [ -n "$unexpected" ]; then
    echo "the control archive holds more than control and md5sums:" $unexpected >&2
    return 1
  fi
}

check_removal() {  # installed into a root of its own, then removed: dpkg forgets it entirely
  local root
  root=$(mktemp -d)
  trap 'rm -rf "$root"' RETURN
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  local dpkg=(dpkg --root="$root" --log=/dev/null --force-depends --force-not-root
    --force-script-chrootless)
  # The root has none of the dependencies, which do not matter here.
  "${dpkg[@]}" --install "$1" >"$root/log" 2>&1 || { cat "$root/log" >&2; return 1; }
  "${dpkg[@]}" --remove pelmaro >"$root/log" 2>&1 || { cat "$root/log" >&2; return 1; }
  local status
  status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}' pelmaro \
    2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != "un " ]; then
    echo "after the removal dpkg still holds the package in state '$status'" >&2
    return 1
  fi
  local left
  left=$(find "$root" -mindepth 1 -not -path "$root/var*" -not -path "$root/log")
  if [ -n "$left" ]; then
    echo "the removal left files behind:" $left >&2
    return 1
  fi
}

check_desktop() {  # the desktop entry and the metainfo as the desktop's own tools read them
  local tree
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  dpkg-deb -x "$1" "$tree"
  # SingleMainWindow came with version 1.5 of the desktop entry format; desktop-file-validate
  # learnt it in 0.27 and calls it unknown before.
  desktop-file-validate "$tree/usr/share/applications/com.brindlex.Pelmaro.desktop" |
    grep -vE 'key "SingleMainWindow" in group "Desktop Entry", but keys extending' |
    tee "$tree/entry-report" || true
  if [ -s "$tree/entry-report" ]; then
    echo "desktop-file-validate found fault with the desktop entry" >&2
    return 1
  fi
  # The component id keeps its capitals: it names the desktop entry and the icon, which stored
  # associations refer to.
  appstreamcli validate --pedantic --no-net \
    "$tree/usr/share/metainfo/com.brindlex.Pelmaro.metainfo.xml" |
    grep -v 'cid-contains-uppercase-letter' | tee "$tree/report"
  if grep -qE '^[EWIP]:' "$tree/report"; then
    echo "appstreamcli found fault with the metainfo" >&2
    return 1
  fi
}

if [ "${1:-}" = --check ]; then
  package=$(the_package)
  "check_$2" "$package"
  exit
fi

needed=()
for p in dpkg-dev file lintian appstream desktop-file-utils; do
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
  -DPELMARO_PACKAGE_TEST=ON -DCMAKE_INSTALL_LIBDIR="lib/$(multiarch)" \
  -DPELMARO_WEB_ADDRESS="${PELMARO_WEB_ADDRESS:-}" \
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
