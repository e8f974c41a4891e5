#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the binary, a
# desktop entry the validator accepts, icons the icon-cache tool takes, the font licence.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
[ -x "$prefix/bin/orlim-shell" ] || fail "no executable bin/orlim-shell"
entries=("$prefix"/share/applications/*.desktop)
[ "${#entries[@]}" -eq 1 ] && [ -f "${entries[0]}" ] || fail "expected one desktop entry, got ${entries[*]}"
desktop-file-validate "${entries[0]}" || fail "desktop-file-validate refused ${entries[0]}"
grep -qx "Exec=$prefix/bin/orlim-shell" "${entries[0]}" || fail "Exec does not name the installed binary"
grep -qx "Categories=Network;" "${entries[0]}" || fail "no Categories=Network;"
grep -q "^Name\[fa\]=" "${entries[0]}" || fail "no Persian name"
icon=$(sed -n 's/^Icon=//p' "${entries[0]}")
for size in 32 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no $png"
  file_size=$(identify -format '%wx%h' "$png")
  [ "$file_size" = "${size}x${size}" ] || fail "$png is $file_size"
done
gtk-update-icon-cache --ignore-theme-index --force "$prefix/share/icons/hicolor" >/dev/null ||
  fail "gtk-update-icon-cache refused the icons"
[ -f "$prefix/share/icons/hicolor/icon-theme.cache" ] || fail "no icon cache written"
[ -s "$prefix/share/licenses/orlim-shell/Vazirmatn-OFL.txt" ] || fail "no font licence"
echo "install: ok"
