#!/bin/sh
# Ardour, headless: one process saves a session with Zelvarin Stereo on a track, another loads it. Ardour
# must print nothing about the plug-in: no refused property type, no patch:Set it cannot place, no ignored
# automation data; and it must list no control for the editor size. Skipped (77) without Ardour's Lua session
# tool, or in a sanitizer build (Ardour cannot load a plug-in built with a sanitizer runtime).
lua=""
for candidate in ardour8-lua ardour7-lua; do
  [ -z "$lua" ] && lua=$(command -v "$candidate")
done
[ -n "$lua" ] || { echo "ardour*-lua not installed: skipped"; exit 77; }
[ -z "$ZELVARIN_SANITIZED" ] || { echo "sanitizer build: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/save.lua" <<'LUA'
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session(os.getenv("ZV_SESSION"), "zv", 48000), "no session")
local track = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "urn:brevanox:zelvarin:stereo", ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Zelvarin Stereo not found")
track:add_processor_by_index(plugin, 0, nil, true)
ARDOUR.LuaAPI.usleep(200000)
Session:save_state("", false, false, false, false, false)
print("saved")
close_session()
os.exit(0)
LUA
cat >"$work/load.lua" <<'LUA'
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(os.getenv("ZV_SESSION"), "zv"), "the session did not load")
ARDOUR.LuaAPI.usleep(300000)
print("loaded")
close_session()
os.exit(0)
LUA

export ZV_SESSION="$work/session"
for step in save load; do
  timeout 120 "$lua" "$work/$step.lua" >"$work/$step.log" 2>&1
  if ! grep -qx "${step%e}ed" "$work/$step.log"; then
    echo "Ardour did not ${step} the session:"; cat "$work/$step.log"; exit 1
  fi
done
if grep -E "Zelvarin.*(ERROR|WARNING)|(ERROR|WARNING).*Zelvarin|patch:Set|automation data" "$work/save.log" "$work/load.log"; then
  echo "Ardour complained about the plug-in (above)"; exit 1
fi
# Ardour keeps a control (and an automation lane) for every property it shows; the editor size is none.
if grep "property-urn:brevanox:zelvarin#editor" "$work/session/zv.ardour"; then
  echo "Ardour lists the editor size among the plug-in's controls (above)"; exit 1
fi
echo "Ardour saved and loaded the session without a word about the plug-in"
