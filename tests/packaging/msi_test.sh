#!/usr/bin/env bash
# Installs the MSI under wine as a fleet would (msiexec /qn) and checks what
# a Windows administrator relies on: the files under Program Files\zoruzi,
# zoruzi on the PATH of a new cmd.exe, the uninstall entry with its version
# and publisher; the same version installed again; a higher version
# (packaging/msi.cmake run with the next patch number) replacing it in place;
# the lower one then refused; and an uninstall that leaves no file, no
# uninstall entry and no change to PATH behind. The installed exe runs the
# bundled example and must give the bytes and the report the Linux binary
# gives.
# Usage: msi_test.sh WINDOWS_BUILD_DIR LINUX_ZORUZI   (in the wine prefix of $WINEPREFIX)
set -euo pipefail
build="$(cd "$1" && pwd)"
linux_zoruzi="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
msi=("$build"/zoruzi-*-x64.msi)
version="${msi[0]##*/zoruzi-}"
version="${version%-x64.msi}"
higher="${version%.*}.$((${version##*.} + 1))"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

prefix="${WINEPREFIX:-$HOME/.wine}"
folder="$prefix/drive_c/Program Files/zoruzi"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Windows's name of a file here, on wine's drive Z:.
windows_name() { printf 'Z:%s' "${1//\//\\}"; }
# The product code of a version, as packaging/msi_identity.cmake makes it.
product_code() {
  cat >"$work/code.cmake" <<EOF
include("$source_dir/packaging/msi_identity.cmake")
zoruzi_msi_product_code("\${V}" code)
message("{\${code}}")
EOF
  cmake -DV="$1" -P "$work/code.cmake" 2>&1
}
# The value of a registry entry, or nothing when there is none.
registry_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The uninstall entries that name ZORUZI.
zoruzi_entries() {
  wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' |
    grep -B 20 'DisplayName *REG_SZ *ZORUZI$' | grep -o '{[0-9A-F-]*}' | sort -u || true
}
msiexec() {
  local status=0
  wine msiexec "$@" || status=$?
  return "$status"
}
# What a new cmd.exe finds as zoruzi, with its exit status.
installed_version() { wine cmd /c zoruzi --version 2>&1 | tr -d '\r' || true; }
path_entries() { registry_value "$environment" PATH | tr ';' '\n' | grep -ci 'program files\\zoruzi' || true; }

expect_installed() {
  local stage=$1 want=$2 code
  code="$(product_code "$want")"
  for file in zoruzi.exe README.md LICENSE; do
    [[ -f $folder/$file ]] || fail "$stage: Program Files\\zoruzi\\$file is missing"
  done
  [[ "$(installed_version)" == "ZORUZI $version" ]] ||
    fail "$stage: a new cmd.exe running zoruzi --version says '$(installed_version)'"
  [[ "$(zoruzi_entries)" == "$code" ]] ||
    fail "$stage: uninstall entries $(zoruzi_entries | tr '\n' ' '), not $code alone"
  [[ "$(registry_value "$uninstall\\$code" DisplayVersion)" == "$want" ]] ||
    fail "$stage: DisplayVersion '$(registry_value "$uninstall\\$code" DisplayVersion)', not $want"
  [[ "$(registry_value "$uninstall\\$code" Publisher)" == "The ZORUZI authors" ]] ||
    fail "$stage: Publisher '$(registry_value "$uninstall\\$code" Publisher)'"
  [[ "$(path_entries)" == 1 ]] ||
    fail "$stage: PATH names Program Files\\zoruzi $(path_entries) times: $(registry_value "$environment" PATH)"
}

# A cmd.exe looks in its current folder first: none of the packages' files
# may be found there.
cd "$work"
path_before="$(registry_value "$environment" PATH)"

echo "MSI $version: install"
msiexec /i "$(windows_name "${msi[0]}")" /qn || fail "msiexec /i exited with $?"
expect_installed "installed" "$version"

echo "MSI $version: the installed zoruzi on the bundled example, against the Linux binary"
mkdir "$work/windows" "$work/linux"
cp "$source_dir/examples/SYSTEM.INI" "$source_dir/examples/NORMAL.PAT" "$work/windows/"
cp "$source_dir/examples/SYSTEM.INI" "$source_dir/examples/NORMAL.PAT" "$work/linux/"
(cd "$work/linux" && TEMP='C:\TEMP' "$linux_zoruzi" SYSTEM.INI NORMAL.PAT >"$work/linux.out")
wine cmd /c "cd /d $(windows_name "$work/windows") && set TEMP=C:\\TEMP&& zoruzi SYSTEM.INI NORMAL.PAT" \
  >"$work/windows.out" || fail "the installed zoruzi exited with $?"
cmp -s "$work/linux.out" "$work/windows.out" ||
  fail "the report differs: $(diff <(tr -d '\r' <"$work/linux.out") <(tr -d '\r' <"$work/windows.out"))"
cmp -s "$work/linux/SYSTEM.INI" "$work/windows/SYSTEM.INI" || fail "SYSTEM.INI differs"
cmp -s "$source_dir/examples/SYSTEM.INI" "$work/windows/SYSTEM.INI" && fail "SYSTEM.INI is unchanged"

echo "MSI $version: the same version again"
msiexec /i "$(windows_name "${msi[0]}")" /qn || fail "msiexec /i again exited with $?"
expect_installed "installed again" "$version"

echo "MSI $higher over $version"
cmake -DZORUZI_VERSION="$higher" -DZORUZI_EXE="$build/zoruzi.exe" \
  -DZORUZI_STRIP="$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")" \
  -DZORUZI_OUTPUT="$work/zoruzi-$higher-x64.msi" -P "$source_dir/packaging/msi.cmake"
msiexec /i "$(windows_name "$work/zoruzi-$higher-x64.msi")" /qn || fail "the upgrade exited with $?"
expect_installed "upgraded" "$higher"

echo "MSI $version over $higher: refused"
if msiexec /i "$(windows_name "${msi[0]}")" /qn; then fail "a lower version installed over a higher one"; fi
expect_installed "after the refused downgrade" "$higher"

echo "MSI $higher: uninstall"
msiexec /x "$(windows_name "$work/zoruzi-$higher-x64.msi")" /qn || fail "msiexec /x exited with $?"
[[ ! -e $folder ]] || fail "uninstalled: Program Files\\zoruzi is left: $(ls -A "$folder")"
[[ -z "$(zoruzi_entries)" ]] || fail "uninstalled: uninstall entries left: $(zoruzi_entries)"
[[ "$(registry_value "$environment" PATH)" == "$path_before" ]] ||
  fail "uninstalled: PATH is '$(registry_value "$environment" PATH)', not '$path_before' as before"
[[ -z "$(find "$prefix/drive_c/windows/Installer" -name '*.msi' 2>/dev/null)" ]] ||
  fail "uninstalled: a cached package is left in C:\\windows\\Installer"
[[ "$(installed_version)" != "ZORUZI "* ]] || fail "uninstalled: a new cmd.exe still runs zoruzi"

if [[ $failures -gt 0 ]]; then
  echo "MSI: $failures failures"
  exit 1
fi
echo "MSI: installed, ran, reinstalled, upgraded to $higher, refused the downgrade, uninstalled clean"
