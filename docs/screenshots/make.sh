#!/usr/bin/env bash
# Renders the screenshots of this folder: one seeded run of the default level asset on SDL's offscreen driver for
# each screen shape (a 9:16 phone, a 3:4 tablet, a 9:19.5 phone; all portrait), with the frames of every screen
# written at the same moments (the run is the same at every window size). Needs a build (scripts/test or
# scripts/run) and no display. Takes a few minutes.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${FISHTAP_BUILD_DIR:-$ROOT/build}"
OUT="$ROOT/docs/screenshots"
WORK="$(mktemp -d)"
SERVERS=()
RUNS=()
touch "$WORK/.start"  # what is older than this was not made by this run
trap 'kill "${SERVERS[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT

# One run of the game on the offscreen driver: NAME SIZE ARGS...; its output goes to $WORK/NAME.out and .err.
# The pictures and sounds are the committed ones unless ASSETS names another folder.
# At most FISHTAP_SHOT_JOBS (default 5) runs at once: every run draws with its own software renderer, and
# fifteen at once have run a machine out of memory.
run() {
  local name="$1" size="$2"
  shift 2
  while [ "$(jobs -rp | wc -l)" -ge $((${FISHTAP_SHOT_JOBS:-5} + ${#SERVERS[@]})) ]; do sleep 0.5; done
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$BUILD/fishtap" play --fixed-fps 30 --window "$size" --seed 1 \
    --data-dir "$WORK/$name" --levels "$ROOT/assets/levels.json" --assets "${ASSETS:-$ROOT/assets}" "$@" \
    > "$WORK/$name.out" 2> "$WORK/$name.err" &
  RUNS+=($!)
}

# Seconds since start-up, for --seed 1, the built-in child and a call 75 s into the game: the examiner's
# instruction pages and the two pages of the sign-up form, then the game.
SHOTS=(signup_instructions:1 signup_form:13 signup_form_page2:23 story:35 call_overlay:100 tutorial:116 fish:127.4 reward_flight:184.5 shark:176.6 tank:128 auditory_bubble:337
       end_panel:669.6 upload_view:671.14)
for size in 540x960 600x800 444x962; do
  args=()
  for shot in "${SHOTS[@]}"; do args+=(--screenshot-at "${shot#*:}:$OUT/${shot%%:*}_$size.png"); done
  run "$size" "$size" --no-upload --call 75:6 --child "$ROOT/docs/screenshots/child.json" \
    --settings "$ROOT/config/deployment.json" "${args[@]}"
done
# The examiner's own screens, from a second run per size: the settings page in the frame in which the examiner
# has set its last slider (docs/screenshots/settings.json), before the page closes, then the start screen, which the examiner leaves up until 25 s
# (examiner.json); the run stops there.
EXAMINER_SHOTS=(settings_page:23.41 start_screen:24.5)
for size in 540x960 600x800 444x962; do
  args=()
  for shot in "${EXAMINER_SHOTS[@]}"; do args+=(--screenshot-at "${shot#*:}:$OUT/${shot%%:*}_$size.png"); done
  run "examiner-$size" "$size" --no-upload --child "$ROOT/docs/screenshots/examiner.json" \
    --settings "$ROOT/docs/screenshots/settings.json" --max-time 25 "${args[@]}"
done

# The sign-up's wait with the data server away (nothing listens on port 9): the first registration try has
# failed, and the wait says so and offers the examiner the control to go on without the server.
for size in 540x960 600x800 444x962; do
  run "offline-$size" "$size" --base-url http://127.0.0.1:9 --child "$ROOT/docs/screenshots/child.json" \
    --settings "$ROOT/config/deployment.json" --max-time 41 --screenshot-at "40:$OUT/signup_offline_$size.png"
done

# The upload view's two outcomes with a data server, from a third and a fourth run per size, each shot at its
# last frame: one sends to a local fishtap-server, and one goes to a server that accepts no application the
# device names, which refuses the registration and so every upload (the run keeps its results in the outbox and
# ends on the failed view; its registration tries are made short, so it does not wait minutes for them).
start_server() {  # NAME [ARGS...]: starts fishtap-server in $WORK and sets URL
  local name="$1"
  shift
  (cd "$WORK" && exec "$BUILD/server/fishtap-server" --port 0 --db "$WORK/$name.db" "$@" \
    > "$WORK/$name.out" 2> "$WORK/$name.log") &
  SERVERS+=($!)
  URL=""
  for _ in $(seq 1 100); do
    URL="$(sed -n 's/^fishtap-server listening on \(http:[^ ]*\)$/\1/p' "$WORK/$name.out" 2>/dev/null | head -n 1)"
    [ -n "$URL" ] && return 0
    sleep 0.1
  done
  echo "fishtap-server ($name) did not start: $(cat "$WORK/$name.log")" >&2
  exit 1
}
printf '{"registrationTimeout": 1, "retryDelaySeconds": 0.2}\n' > "$WORK/short-waits.json"
start_server sending --app-id "$(sed -n 's/.*"appId": *"\([^"]*\)".*/\1/p' "$ROOT/config/deployment.json")"
SENDING="$URL"
start_server refusing --app-id 00000000-0000-4000-8000-000000000000
REFUSING="$URL"
for size in 540x960 600x800 444x962; do
  for outcome in sent:"$SENDING" failed:"$REFUSING"; do
    name="${outcome%%:*}"
    run "$name-$size" "$size" --base-url "${outcome#*:}" --child "$ROOT/docs/screenshots/child.json" \
      --settings "$WORK/short-waits.json" --screenshot-at "end:$OUT/upload_${name}_$size.png"
  done
done
# The upload view's wait while the server does not take the trial table: a stand-in server registers the user
# and takes the sign-up answers but answers every table upload 503, so the wait says which attempt comes next and
# offers to go on without the server. The pause after the first attempt is made long, and the run stops in it
# (--max-time, counted from the game's start) and is shot in its last frame.
python3 -u -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        table = b"name=\"fileName\"\r\n\r\nexport" in body or b"name=\"fileName\"\r\n\r\ngyro" in body
        self.send_response(503 if table and "/Data/" in self.path else 201)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print("listening on http://127.0.0.1:%d" % server.server_port)
server.serve_forever()' > "$WORK/tables-refused.out" 2> "$WORK/tables-refused.log" &
SERVERS+=($!)
for _ in $(seq 1 100); do
  TABLES_REFUSED="$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$WORK/tables-refused.out" | head -n 1)"
  [ -n "$TABLES_REFUSED" ] && break
  sleep 0.1
done
printf '{"registrationTimeout": 1, "retryDelaySeconds": 600}\n' > "$WORK/slow-retries.json"
for size in 540x960 600x800 444x962; do
  run "retry-$size" "$size" --base-url "$TABLES_REFUSED" --child "$ROOT/docs/screenshots/child.json" \
    --settings "$WORK/slow-retries.json" --max-time 650 --screenshot-at "end:$OUT/upload_retry_$size.png"
done
# The refusal to start a test whose stimuli cannot be loaded, from a copy of the assets with the fish and the
# shark moved away and the fish's sound broken: the window names each file and why.
cp -r "$ROOT/assets" "$WORK/broken-assets"
rm "$WORK/broken-assets/images/fish.svg" "$WORK/broken-assets/images/shark.svg"
echo "not a sound" > "$WORK/broken-assets/audio/FishA_sound.ogg"
ASSETS="$WORK/broken-assets" run refusal 540x960 --child "$ROOT/docs/screenshots/child.json" \
  --screenshot-at "0:$OUT/assets_missing_540x960.png"
# The examiner's, the offline and the retry runs stop at their --max-time (exit code 1), and the refusal exits 2,
# by design: what counts is that every shot was
# written by this run.
for pid in "${RUNS[@]}"; do wait "$pid" || true; done
missing=0
for png in "$OUT"/*_[0-9]*x[0-9]*.png; do  # the results site's page is made elsewhere
  if [ ! "$png" -nt "$WORK/.start" ]; then echo "not made again: $png" >&2; missing=1; fi
done
ls "$OUT"/*.png
exit "$missing"
