#!/usr/bin/env bash
# scripts/install-deps.sh on a machine that has never heard of some of its
# packages (a fresh Debian, before apt-get update): dpkg-query lists the
# ones it knows and fails for the others, and the script must still find
# what is missing rather than end there.
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A dpkg-query that knows only cmake (installed) and pkg-config (removed,
# its configuration files left), and fails as the real one does for any
# other name.
cat >"$tmp/dpkg-query" <<'STUB'
#!/usr/bin/env bash
status=0
for p in "$@"; do
  case $p in
    -W | -f=*) ;;
    cmake) echo "cmake install ok installed" ;;
    pkg-config) echo "pkg-config deinstall ok config-files" ;;
    *) echo "dpkg-query: no packages found matching $p" >&2; status=1 ;;
  esac
done
exit $status
STUB
chmod +x "$tmp/dpkg-query"

fail() { echo "install_deps_test: $*" >&2; echo "$missing" >&2; exit 1; }
status=0
missing=$(PATH="$tmp:$PATH" bash "$src/scripts/install-deps.sh" run --missing) || status=$?
[ $status -eq 0 ] || fail "install-deps.sh run --missing exited with $status"
grep -qxF pkg-config <<<"$missing" || fail "pkg-config (not installed) is not listed"
grep -qxF libgtk-3-dev <<<"$missing" || fail "libgtk-3-dev (unknown) is not listed"
! grep -qxF cmake <<<"$missing" || fail "cmake (installed) is listed"
echo "install_deps_test: ok"
