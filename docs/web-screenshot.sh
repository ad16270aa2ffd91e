#!/usr/bin/env bash
# Makes docs/web.png and docs/web-phone.png: the browser page, served the way
# the README says, in a desktop window with a short program run in it and on
# a phone playing the star hunt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
KIPLO_WEB_SETUP_ONLY=1 script/test-web
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server -b 127.0.0.1 -d build-web/site "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null; do
  sleep 0.1
done
node docs/web_screenshot.mjs "http://127.0.0.1:$port/" docs/web.png docs/web-phone.png
echo "wrote docs/web.png and docs/web-phone.png"
