# Sourced by the Wine scripts: Wine runs headless and quiet, and never offers to download the
# HTML or .NET engines (neither is installed here, and nothing may be fetched at run time).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
