# Sourced by run.sh and lint.sh: skips (exit 77) when node or npm is missing,
# else installs the npm packages of package-lock.json with `npm ci` when
# node_modules is missing or older than the lock, one installer at a time.
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web editor tests skipped: $tool is not installed (bash scripts/setup.sh installs it)"
    exit 77
  fi
done

stamp=node_modules/.hud-lock
exec 9>.npm-install.lock
flock 9
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
flock -u 9
exec 9>&-
