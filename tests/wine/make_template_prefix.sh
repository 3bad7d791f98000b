#!/usr/bin/env bash
# make_template_prefix.sh WINE_DIR
# Makes WINE_DIR/template, a freshly booted Wine prefix that every suite copies, once per Wine
# version and Wine (the i686 build's is Wine with its 32-bit side, see wine_environment.sh):
# making a prefix takes several seconds, copying one well under a second. Each Windows build's
# suites and the Linux build's Wine end-to-end tests of that build share one template (the
# Windows build's), so a run of both makes it once; a second maker started meanwhile waits for
# the first and then finds the template made.
set -euo pipefail
mkdir -p "$1"
wine_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/wine_environment.sh"
template=$wine_dir/template
stamp=$template/.nestora-wine-version
version="$(wine --version) $(command -v wine)"
exec {lock}>"$wine_dir/template.lock"
flock "$lock"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  exit 0
fi
fresh=$(mktemp -d "$wine_dir/template.XXXXXX")
export WINEPREFIX=$fresh
wine wineboot --init >/dev/null 2>&1
wineserver --wait
echo "$version" >"$fresh/.nestora-wine-version"
rm -rf "$template"
mv "$fresh" "$template"
