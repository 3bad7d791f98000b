#!/usr/bin/env bash
# make_template_prefix.sh WINE_DIR
# Makes WINE_DIR/template, a freshly booted Wine prefix that every suite copies, once per Wine
# version: making a prefix takes several seconds, copying one well under a second.
set -euo pipefail
wine_dir=$1
source "$(dirname "$0")/wine_environment.sh"
template=$wine_dir/template
stamp=$template/.nestora-wine-version
version=$(wine --version)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  exit 0
fi
mkdir -p "$wine_dir"
fresh=$(mktemp -d "$wine_dir/template.XXXXXX")
export WINEPREFIX=$fresh
wine wineboot --init >/dev/null 2>&1
wineserver --wait
echo "$version" >"$fresh/.nestora-wine-version"
rm -rf "$template"
mv "$fresh" "$template"
