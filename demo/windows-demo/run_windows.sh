# Sourced by run.sh for --windows and --windows32: runs the Windows program of a Windows build
# (build-windows/x86_64, or build-windows/i686 under the 32-bit side of Wine that
# tools/wine32 makes) under Wine against the demo bank server, which serves that build's
# Windows demo site. The Wine prefix is BUILD/wine/run (kept between runs, made on first use);
# the program runs from C:\nestora in it. Before the program starts the prefix trusts the demo authority (Wine reads
# the ROOT store once per process) and the program is pointed at the server by the name its
# certificate carries, localhost.

# Adds the DER certificate CA_DER to the current user's ROOT store of the prefix, in the form
# the system keeps it in the registry: one serialized property, the encoded certificate (32).
trust_authority_in_prefix() {
  local ca_der=$1 thumbprint blob
  thumbprint=$(python3 -c 'import hashlib, sys; print(hashlib.sha1(open(sys.argv[1], "rb").read()).hexdigest().upper())' "$ca_der")
  blob=$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); print((struct.pack("<III", 32, 1, len(d)) + d).hex().upper())' "$ca_der")
  wine reg add "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint" \
    /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

# run_windows_program BUILD CA_DER HTTPS_PORT HTTP_PORT [PROGRAM ARGUMENTS...]
run_windows_program() {
  local build=$1 ca_der=$2 https_port=$3 http_port=$4
  shift 4
  if [ "$build" = build-windows/i686 ]; then
    tools/wine32/make_wine32.sh "$build/wine32"
    export NESTORA_WINE32_DIR=$PWD/$build/wine32
  fi
  # Quiet and without the engine downloads, as in the tests, but on the user's display.
  local display=${DISPLAY:-}
  source tests/wine/wine_environment.sh
  [ -z "$display" ] || export DISPLAY=$display
  export WINEPREFIX=$PWD/$build/wine/run
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX (once)"
    mkdir -p "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1
    wineserver --wait
  fi
  trust_authority_in_prefix "$ca_der"
  wine reg add 'HKCU\Software\Qiventa\Orlenta\QORVIN' /v ConfigUrl /t REG_SZ \
    /d "http://localhost:$http_port/cfg/item.xml" /f >/dev/null 2>&1
  echo "Windows program in $WINEPREFIX (trusts the demo authority);" \
    "configuration from http://localhost:$http_port/cfg/item.xml"
  # The program runs from a copy in the prefix, fresh from the build at every run: a
  # self-update replaces the program it runs from, which must not be the build's own file.
  local program_dir=$WINEPREFIX/drive_c/nestora
  rm -rf "$program_dir"
  mkdir -p "$program_dir"
  cp "$build/bin/nestora.exe" "$program_dir/"
  local status=0
  NESTORA_BANK_HOST="localhost:$https_port" wine 'C:\nestora\nestora.exe' "$@" || status=$?
  # After a self-update the restarted copy runs on its own: the server stays until the
  # prefix's last program has ended.
  wineserver --wait 2>/dev/null || true
  return "$status"
}
