# Sourced by the Wine scripts: Wine runs headless and quiet, and never offers to download the
# HTML or .NET engines (neither is installed here, and nothing may be fetched at run time).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The i686 build's programs run under Wine's 32-bit side (tools/wine32), made in this folder.
if [ -n "${NESTORA_WINE32_DIR:-}" ]; then
  export PATH=$NESTORA_WINE32_DIR/bin:$PATH
fi

# Starts the prefix's server and its system processes (services, rpcss, ...) detached from the
# caller's output, and keeps them until `wineserver --kill`: started by the suite's own first
# Wine call they would inherit the test runner's pipes and could hold them open after the suite.
# Their output goes to start.log in the prefix, which a failure shows on standard error.
start_wine_prefix() {
  local log=$WINEPREFIX/start.log status=0
  wineserver --persistent </dev/null >"$log" 2>&1 || true
  wine cmd.exe /c exit 0 </dev/null >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "Wine's first program in $WINEPREFIX ended with status $status:" >&2
    cat "$log" >&2
  fi
  return "$status"
}

# Makes WINE_DIR/suites/NAME a fresh copy of the template prefix and points WINEPREFIX at it;
# `caller` names the script in the message when no template has been made.
make_suite_prefix() {
  local wine_dir=$1 name=$2 caller=$3
  if [ ! -d "$wine_dir/template" ]; then
    echo "$caller: no template prefix in $wine_dir (made by the wine_template_prefix test)" >&2
    return 1
  fi
  export WINEPREFIX=$wine_dir/suites/$name
  rm -rf "$WINEPREFIX"
  mkdir -p "$wine_dir/suites"
  cp -a "$wine_dir/template" "$WINEPREFIX"
}

# Ends a suite's prefix: stops its server and every program in it, and removes the prefix when
# the suite succeeded (STATUS 0); a failed suite's prefix is kept for a look.
end_suite_prefix() {
  local status=$1
  wineserver --kill 2>/dev/null || true
  wineserver --wait 2>/dev/null || true
  if [ "$status" -eq 0 ]; then
    rm -rf "$WINEPREFIX"
  fi
}
