#!/usr/bin/env bash
# Checks the Windows build's files as a Windows loader would see them, without running any:
#
#   check_pe_files.sh OBJDUMP BUILD_DIR MACHINE
#
# MACHINE is i386 or x86-64. In BUILD_DIR/bin every program and library is a PE file for that
# machine (PE32 for i386, PE32+ for x86-64) and imports only Windows' own libraries (no runtime
# DLL of the compiler: the programs carry their runtime); nestora.exe is a window program
# (subsystem Windows GUI); the key stand-in libraries export their entry points by plain,
# undecorated names, as the makers' libraries do, so that the program finds them by those names.
# A missing build folder fails when CI=true and skips (exit 77) otherwise.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  sed -n '4,10p' "$0" >&2
  exit 2
fi
objdump=$1
bin=$2/bin
machine=$3
case $machine in
  i386) format=pei-i386 magic=PE32 ;;
  x86-64) format=pei-x86-64 magic=PE32+ ;;
  *) echo "MACHINE is i386 or x86-64, not '$machine'" >&2; exit 2 ;;
esac

# Windows' own libraries, as a program of ours may import them (names compared in lower case).
SYSTEM_LIBRARIES=(advapi32.dll bcrypt.dll cfgmgr32.dll comctl32.dll comdlg32.dll crypt32.dll
  gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll secur32.dll
  setupapi.dll shell32.dll shlwapi.dll urlmon.dll user32.dll userenv.dll version.dll winhttp.dll
  wininet.dll ws2_32.dll)

is_system_library() {
  local name=${1,,} known
  [[ $name == api-ms-win-* ]] && return 0
  for known in "${SYSTEM_LIBRARIES[@]}"; do
    [[ $name == "$known" ]] && return 0
  done
  return 1
}

if [[ ! -d $bin ]]; then
  echo "$bin is missing: scripts/build.sh builds it after the Linux build"
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check_file() {
  local file=$1 headers name
  # Without the listings of .pdata and .reloc that follow the tables: tens of thousands of lines
  # that say nothing checked here.
  headers=$("$objdump" -p "$file" | sed -E '/^(The Function Table|PE File Base Relocations)/,$d') ||
    { fail "$file: not a PE file"; return; }
  grep -q "file format $format\$" <<<"$headers" || fail "$file: not $format"
  grep -Eq "^Magic[[:space:]]+[0-9a-f]+[[:space:]]+\(${magic//+/\\+}\)" <<<"$headers" ||
    fail "$file: not $magic"
  while read -r name; do
    is_system_library "$name" || fail "$file imports $name, which is not Windows' own"
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
}

subsystem_of() {
  "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*(\(.*\))$/\1/p'
}

exports_of() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^\t\[/ { print $NF; next } table { table = 0 }'
}

files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(find "$bin" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
((${#files[@]} > 0)) || fail "no programs or libraries in $bin"
for file in "${files[@]}"; do
  check_file "$file"
done

[[ -f $bin/nestora.exe ]] || fail "$bin/nestora.exe is missing"
[[ -f $bin/nestora.exe && $(subsystem_of "$bin/nestora.exe") == "Windows GUI" ]] ||
  fail "nestora.exe is not a window program"

key_libraries=0
while IFS= read -r -d '' library; do
  key_libraries=$((key_libraries + 1))
  exports=$(exports_of "$library")
  [[ -n $exports ]] || fail "$library exports nothing"
  while read -r name; do
    [[ -z $name || $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || fail "$library exports decorated $name"
  done <<<"$exports"
done < <(find "$bin/usbkey-testlibs" -type f -iname '*.dll' -print0 2>/dev/null)
((key_libraries == 6)) || fail "$key_libraries key stand-in libraries, expected 6"

echo "${#files[@]} files checked for $machine: $failures failures"
((failures == 0))
