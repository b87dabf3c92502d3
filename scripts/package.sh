#!/usr/bin/env bash
# Builds the Debian package from the source package in debian/, as a distribution would
# (dpkg-buildpackage -us -uc -b), in build-deb/ (or $BUILD_DIR): a copy of the checkout is built
# there, so the checkout stays clean, and the .deb, its -dbgsym twin, the .changes and the
# .buildinfo land beside it. Checks the result with lintian (anything it reports fails, but the
# tags only an upload can clear) and with the package's checks (ctest in that folder), and prints
# the .deb's path last. Installs the packaging tools and the build dependencies where missing.
#   scripts/package.sh                 build, check, print the path
#   scripts/package.sh --check NAME    one package check (ctest runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-deb}
checks=(depends contents resolves runs scripts removal desktop)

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
# The field's value, its continuation lines joined.
field_of() {  # control text, field name
  awk -v name="$2" '
    $0 ~ "^" name ":" { sub("^" name ": *", ""); value = $0; inside = 1; next }
    inside && /^ / { value = value $0; next }
    { inside = 0 }
    END { print value }' <<<"$1"
}

check_depends() {  # the libraries linked; Qt's texts, SDL (opened at run time), Qt's Wayland plugin
  local control missing=0 depends recommends name
  control=$(dpkg-deb --field "$1")
  echo "$control"
  depends=$(field_of "$control" Depends)
  recommends=$(field_of "$control" Recommends)
  for name in libqt6widgets6 libqt6network6 libqt6dbus6 libsndfile1 libpulse0 libglib2.0-0 libc6; do
    grep -qE "(^|, )$name( |,|$)" <<<"$depends" || {
      echo "Depends does not name $name: $depends" >&2
      missing=1
    }
  done
  # Only the German texts of Qt's own dialogs need it: 13 MB that nobody must take.
  for name in libsdl2-2.0-0 qt6-wayland qt6-translations-l10n; do
    grep -qE "(^|, )$name( |,|$)" <<<"$recommends" || {
      echo "Recommends does not name $name: $recommends" >&2
      missing=1
    }
    if grep -qE "(^|, )$name( |,|$)" <<<"$depends"; then
      echo "Depends names $name, which is only recommended" >&2
      missing=1
    fi
  done
  for field in '^Section: sound$' '^Maintainer: Brindlex <pelmaro@brindlex.example>$'; do
    grep -qE "$field" <<<"$control" || {
      echo "control has no line matching: $field" >&2
      missing=1
    }
  done
  # A homepage only when the build was given the project's site.
  local site
  site=$(cat "$build_dir/site")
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
    ./usr/share/doc/pelmaro/changelog.Debian.gz ./usr/share/doc/pelmaro/changelog.gz; do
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
  # Stripped, with the debug information of both in the -dbgsym package by build id.
  local tree binary id dbgsym
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  dpkg-deb -x "$1" "$tree"
  if ! grep -qx 'License: GPL-3+' "$tree/usr/share/doc/pelmaro/copyright"; then
    echo "the copyright file does not say GPL-3+" >&2
    missing=1
  fi
  dbgsym="$(dirname "$1")/pelmaro-dbgsym_${1##*/pelmaro_}"
  [ -f "$dbgsym" ] || { echo "no debug symbols package beside it: $dbgsym" >&2; return 1; }
  local debug_files
  debug_files=$(dpkg-deb --contents "$dbgsym" | awk '{print $6}')
  for binary in "$tree/usr/bin/pelmaro" "$tree/usr/lib/$(multiarch)/pelmaro/pelmaro-window.so"; do
    if file "$binary" | grep -q 'not stripped'; then
      echo "not stripped: $binary" >&2
      missing=1
    fi
    id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: //p')
    grep -qxF "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug_files" || {
      echo "the debug symbols of ${binary#"$tree"} (build id $id) are not in $dbgsym" >&2
      missing=1
    }
  done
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
  # The program, the package and the project name one version: debian/changelog's newest entry
  # is this release's.
  local says project package_version
  says=$("$tree/usr/bin/pelmaro" --version)
  echo "$says"
  project=$(sed -nE 's/^project\(pelmaro VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
  package_version=$(dpkg-deb --field "$1" Version)
  if [ "$(head -n 1 <<<"$says")" != "Pelmaro $project" ] ||
    [ "${package_version%-*}" != "$project" ]; then
    echo "the project is $project, the package $package_version, the program says: $says" >&2
    return 1
  fi
  grep -qF 'GNU GPL version 3 or later' <<<"$says" || {
    echo "--version does not name the licence" >&2
    return 1
  }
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

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_install() {
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@"
}
needed=()
for p in dpkg-dev debhelper file lintian appstream desktop-file-utils; do
  have "$p" || needed+=("$p")
done
[ ${#needed[@]} -eq 0 ] || apt_install "${needed[@]}"
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends ./
fi

# The checkout's files as they are, committed or not, but nothing that git ignores (the build
# folders): the package is what the tree holds.
source_dir=$build_dir/pelmaro
rm -rf "$build_dir"
mkdir -p "$source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do
      if [ -e "$path" ] || [ -L "$path" ]; then printf '%s\0' "$path"; fi
    done |
    tar --null -T - -cf - | tar -xf - -C "$source_dir"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$source_dir"
fi
# The control file names a homepage only when the build is given the project's site.
site=${PELMARO_WEB_ADDRESS:-}
printf '%s\n' "$site" >"$build_dir/site"
if [ -n "$site" ]; then
  sed -i "0,/^Standards-Version:/s||Homepage: $site\n&|" "$source_dir/debian/control"
fi

(cd "$source_dir" && PELMARO_WEB_ADDRESS="$site" \
  dpkg-buildpackage -us -uc -b -j"${JOBS:-$(nproc)}")
package=$(the_package)
check_lintian "$build_dir"/pelmaro_*.changes

# The package's checks, each a test of ctest's.
{
  for check in "${checks[@]}"; do
    printf 'add_test(deb_%s "%s" "--check" "%s")\n' "$check" "$PWD/scripts/package.sh" "$check"
    printf 'set_tests_properties(deb_%s PROPERTIES ENVIRONMENT "BUILD_DIR=%s" TIMEOUT 120)\n' \
      "$check" "$(realpath "$build_dir")"
  done
} >"$build_dir/CTestTestfile.cmake"
ctest --test-dir "$build_dir" --output-on-failure
echo "$(realpath "$package")"
