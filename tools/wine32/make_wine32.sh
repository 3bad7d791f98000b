#!/usr/bin/env bash
# make_wine32.sh DIR
# Makes DIR/bin/wine: the machine's 64-bit Wine with the 32-bit side that the i686 build needs.
# This machine's kernel runs no 32-bit program, so the 32-bit Wine loader runs under
# qemu-i386 (qemu-user-static), from a private i386 root in DIR/root made of Debian's own
# packages (wine32 of the installed Wine's version and what it depends on, unpacked, nothing
# installed on the machine). A 64-bit prefix made with DIR/bin/wine has its 32-bit side
# (syswow64, the 32-bit registry view) as on 64-bit Windows, and the 64-bit wineserver serves
# both sides. Made once per Wine version and per version of this script; the preloaded fixups
# library (qemu_fixups.c) is built again on its own when only it changed. Quiet when in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "$1")
# One maker at a time: the test suites of two builds and run.sh may ask at once.
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
version=$(dpkg-query -W -f '${Version}' wine64)
wanted="$version $(sha1sum <"$here/make_wine32.sh" | cut -c1-16)"
stamp=$dir/.wine32-version
fixups_wanted=$(sha1sum <"$here/qemu_fixups.c" | cut -c1-16)
fixups_stamp=$dir/.fixups-version
fixups_library=usr/lib/i386-linux-gnu/libnestora-qemu-fixups.so

# build_fixups ROOT: the preloaded library, put in place whole.
build_fixups() {
  gcc -m32 -O2 -fPIC -shared -nostdlib -Wall -Wextra -o "$1/$fixups_library.new" \
    "$here/qemu_fixups.c"
  mv "$1/$fixups_library.new" "$1/$fixups_library"
}

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  if [ "$(cat "$fixups_stamp" 2>/dev/null)" != "$fixups_wanted" ]; then
    build_fixups "$dir/root"
    echo "$fixups_wanted" >"$fixups_stamp"
  fi
  exit 0
fi
echo "Making the 32-bit side of Wine in $dir (once)"
fresh=$(mktemp -d "$dir.XXXXXX")
trap 'rm -rf "$fresh"' EXIT

# Debian's i386 packages, fetched with a private apt state that knows only i386: the machine's
# own package database and architectures stay as they are.
apt_dir=$fresh/apt
mkdir -p "$apt_dir"/{etc/apt/apt.conf.d,etc/apt/preferences.d,etc/apt/sources.list.d} \
  "$apt_dir"/var/lib/apt/lists/partial "$apt_dir"/var/cache/apt/archives/partial \
  "$apt_dir"/var/lib/dpkg
touch "$apt_dir/var/lib/dpkg/status"
# The machine's Debian sources only (other repositories may carry no i386 packages).
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && grep -qE 'debian(-security)?([/ ]|$)' "$list" &&
    cp "$list" "$apt_dir/etc/apt/sources.list.d/"
done
apt_options=(-o "Dir=$apt_dir" -o "Dir::State::status=$apt_dir/var/lib/dpkg/status"
  -o "Dir::Etc::trusted=/etc/apt/trusted.gpg" -o "Dir::Etc::trustedparts=/etc/apt/trusted.gpg.d"
  -o APT::Architecture=i386 -o "APT::Architectures::=i386" -o Acquire::Languages=none
  -o Debug::NoLocking=1 -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update >/dev/null
apt-get "${apt_options[@]}" -qq install --download-only --no-install-recommends -y \
  "wine32=$version" "libwine=$version" >/dev/null
root=$fresh/root
mkdir -p "$root"
for deb in "$apt_dir"/var/cache/apt/archives/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
rm -rf "$apt_dir"

# What libwine's installation script does: Wine loads zlib as a builtin DLL made from MinGW's.
zlib=$root/usr/i686-w64-mingw32/lib/zlib1.dll
{
  head -c 64 "$zlib"
  printf 'Wine builtin DLL'
  printf '\0%.0s' $(seq 16)
  tail -c +97 "$zlib"
} >"$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
[ -f "$root/etc/ld.so.conf" ] || echo 'include /etc/ld.so.conf.d/*.conf' >"$root/etc/ld.so.conf"
ldconfig -r "$root"
# fonts-wine is the machine's own (arch all, the same version).
rm -rf "$root/usr/share/wine/fonts"
ln -s /usr/share/wine/fonts "$root/usr/share/wine/fonts"

# Wine starts a process of the other width with the loader of that width from the folder of its
# own loader. Both loaders therefore sit in the root's lib/wine: the machine's 64-bit one
# (its libraries through a link to the machine's) and, as "wine", a script that starts the
# 32-bit one under qemu-i386. The guest space is reserved whole (4 GiB), so that Wine's fixed
# low mappings are placed where it asks; WINELOADERNOEXEC skips the re-exec meant for Wine's
# preloader, which Debian does not ship and qemu could not run. The 32-bit loader is told that
# it was started as "wine", so that it starts 32-bit children through this script as well
# (Wine starts a child of its own width with the loader it was started as).
loader_dir=$root/usr/lib/wine
mv "$loader_dir/wine" "$loader_dir/wine-i386"
cp /usr/lib/wine/wine64 "$loader_dir/wine64"
mkdir -p "$root/usr/lib/x86_64-linux-gnu"
ln -s /usr/lib/x86_64-linux-gnu/wine "$root/usr/lib/x86_64-linux-gnu/wine"
cat >"$loader_dir/wine" <<'SCRIPT'
#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
QEMU_LD_PREFIX=$(readlink -f "$here/../../..")
export QEMU_LD_PREFIX QEMU_RESERVED_VA=0xffff0000 WINELOADERNOEXEC=1
exec qemu-i386-static -0 "$here/wine" "$here/wine-i386" "$@"
SCRIPT
chmod +x "$loader_dir/wine"

build_fixups "$root"
echo "/$fixups_library" >"$root/etc/ld.so.preload"

mkdir -p "$fresh/bin"
cat >"$fresh/bin/wine" <<'SCRIPT'
#!/bin/sh
# Wine with its 32-bit side under qemu-i386 (tools/wine32/make_wine32.sh).
here=$(dirname "$(readlink -f "$0")")
WINEDLLPATH=$(readlink -f "$here/../root/usr/lib/i386-linux-gnu/wine")
export WINEDLLPATH WINESERVER=/usr/lib/wine/wineserver64
exec "$here/../root/usr/lib/wine/wine64" "$@"
SCRIPT
chmod +x "$fresh/bin/wine"

echo "$wanted" >"$fresh/.wine32-version"
echo "$fixups_wanted" >"$fresh/.fixups-version"
trap - EXIT
rm -rf "$dir"
mv "$fresh" "$dir"
