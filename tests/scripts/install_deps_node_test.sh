#!/usr/bin/env bash
# scripts/install-deps against a fake `node` first on PATH: a release the lock files' engine
# ranges refuse stops it with what to install, before any npm install; one they admit goes on.
# Runs on a copy of the scripts and the real lock files, with stand-ins for dpkg-query and
# npm, so nothing is installed.
set -euo pipefail
src=$1
real_node=$(command -v node)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/web" "$repo/e2e" "$work/bin"
cp "$src/scripts/install-deps" "$src/scripts/node-engines.cjs" "$repo/scripts/"
cp "$src/web/package-lock.json" "$repo/web/"
cp "$src/e2e/package-lock.json" "$repo/e2e/"

cat >"$work/bin/node" <<FAKE
#!/bin/sh
if [ "\$1" = --version ]; then echo "\$FAKE_NODE_VERSION"; exit 0; fi
exec "$real_node" "\$@"
FAKE
cat >"$work/bin/npm" <<FAKE
#!/bin/sh
echo "npm \$*" >>"$work/npm.log"
mkdir -p node_modules
FAKE
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$0 must not run" >&2\nexit 99\n' >"$work/bin/apt-get"
cp "$work/bin/apt-get" "$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# version, expected exit status
for case in v18.19.0:1 v20.18.3:1 v21.7.0:1 v22.12.0:1 v20.19.0:0 v22.13.0:0 v24.0.0:0; do
  version=${case%%:*} want=${case##*:}
  rm -rf "$repo/web/node_modules" "$repo/e2e/node_modules" "$work/npm.log"
  status=0
  FAKE_NODE_VERSION=$version PATH="$work/bin:$PATH" "$repo/scripts/install-deps" >"$work/out" 2>"$work/err" </dev/null ||
    status=$?
  [ "$status" = "$want" ] || fail "$version: exit $status, expected $want; stderr: $(cat "$work/err")"
  if [ "$want" = 1 ]; then
    grep -q "Node.js ${version#v} (the \`node\` first on PATH) does not meet" "$work/err" ||
      fail "$version: no sentence naming the version found: $(cat "$work/err")"
    grep -q "Install Node.js 20.19.0, 22.13.0 or 24.0.0" "$work/err" ||
      fail "$version: the release to install is not named: $(cat "$work/err")"
    [ ! -e "$work/npm.log" ] || fail "$version: npm ran before the check stopped it"
  else
    [ "$(grep -c '^npm ci' "$work/npm.log" 2>/dev/null)" = 2 ] || fail "$version: npm ci did not run for web and e2e"
  fi
done
exit $((failures > 0))
