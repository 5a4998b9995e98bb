#!/bin/sh
# Ardour, headless, as a real VST3 host: its scanner indexes Zelvarin.vst3 found in ~/.vst3 (a home of
# our own); one process puts the plug-in on a stereo track fed by the dummy backend's sine, sets
# parameters, reads the gain-reduction meter and the latency, and saves; another loads the session and
# must find the same values and latency. The saved chunk must be the core's 196 bytes with the values set.
# Skipped (77) without Ardour's Lua session tool and VST3 scanner, or in a sanitizer build (Ardour cannot
# load a plug-in built with a sanitizer runtime). Usage: ardour_vst3.sh BUNDLE
bundle="$1"
lua=""
for candidate in ardour8-lua ardour7-lua; do
  [ -z "$lua" ] && lua=$(command -v "$candidate")
done
scanner=""
for candidate in /usr/lib/ardour8/ardour-vst3-scanner /usr/lib/ardour7/ardour-vst3-scanner; do
  [ -z "$scanner" ] && [ -x "$candidate" ] && scanner="$candidate"
done
[ -n "$lua" ] && [ -n "$scanner" ] || { echo "ardour*-lua or its VST3 scanner not installed: skipped"; exit 77; }
[ -z "$ZELVARIN_SANITIZED" ] || { echo "sanitizer build: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/Zelvarin.vst3"
# Ardour lists a VST3 only once its scanner has indexed the bundle (the GUI runs it on a rescan).
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q "$HOME/.vst3/Zelvarin.vst3" || { echo "the scanner refused the bundle"; exit 1; }

# Parameter numbers are Ardour's: the controller's list order (Threshold 12, Mid Gain 6, Ratio 16,
# Oversampling 21, the meter 23).
cat >"$work/common.lua" <<'LUA'
function zelvarin(track)
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in on the track")
  return proc, proc:to_insert()
end
function report(proc, pi)
  local values = {}
  for _, p in ipairs({12, 6, 16, 21}) do
    values[#values + 1] = string.format("%g", ARDOUR.LuaAPI.get_plugin_insert_param(pi, p, false))
  end
  print("values " .. table.concat(values, " "))
  print("latency " .. proc:signal_latency())
  -- The meter moves once the backend has run the track for a while: on a loaded machine that takes longer,
  -- so it is read until it shows compression (at most 10 s).
  local meter = 0
  for _ = 1, 50 do
    ARDOUR.LuaAPI.usleep(200000)
    meter = ARDOUR.LuaAPI.get_plugin_insert_param(pi, 23, false)
    if meter > 0.05 then break end
  end
  print("compressing " .. tostring(meter > 0.05 and meter <= 1))
end
LUA
cat >"$work/save.lua" <<'LUA'
dofile(os.getenv("ZV_COMMON"))
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Sine Wave")
AudioEngine:start(false)
assert(create_session(os.getenv("ZV_SESSION"), "zv", 48000), "no session")
local track = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "Zelvarin" then
    found = true
    print("listed " .. p.creator .. " " .. p.category .. " " .. p.unique_id)
  end
end
assert(found, "Ardour does not list Zelvarin")
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Zelvarin", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Zelvarin not found")
track:add_processor_by_index(plugin, 0, nil, true)
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local proc, pi = zelvarin(track)
for p, v in pairs({[12] = -15, [6] = 4.5, [16] = 5, [21] = 1}) do
  ARDOUR.LuaAPI.set_plugin_insert_param(pi, p, v)
end
ARDOUR.LuaAPI.usleep(300000)
-- Ardour asks a plug-in for its latency again when it is re-activated.
pi:deactivate()
pi:activate()
ARDOUR.LuaAPI.usleep(200000)
report(proc, pi)
Session:save_state("", false, false, false, false, false)
print("saved")
close_session()
os.exit(0)
LUA
cat >"$work/load.lua" <<'LUA'
dofile(os.getenv("ZV_COMMON"))
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Sine Wave")
assert(load_session(os.getenv("ZV_SESSION"), "zv"), "the session did not load")
ARDOUR.LuaAPI.usleep(300000)
local track = Session:route_by_name("T")
report(zelvarin(track))
print("loaded")
close_session()
os.exit(0)
LUA

export ZV_SESSION="$work/session" ZV_COMMON="$work/common.lua"
for step in save load; do
  timeout 120 "$lua" "$work/$step.lua" >"$work/$step.log" 2>&1
  if ! grep -qx "${step%e}ed" "$work/$step.log"; then
    echo "Ardour did not ${step} the session:"; cat "$work/$step.log"; exit 1
  fi
done
grep -E "^(listed|values|latency|compressing)" "$work/save.log" "$work/load.log"
expected="values -15 4.5 5 1
latency 80
compressing true"
for step in save load; do
  [ "$(grep -E '^(values|latency|compressing)' "$work/$step.log")" = "$expected" ] || {
    echo "after ${step}: expected"; echo "$expected"; exit 1; }
done
grep -qx "listed Brevanox Fx|Dynamics|EQ 5A564C4E42564E585A656C766172696E" "$work/save.log" || {
  echo "Ardour lists the plug-in otherwise"; exit 1; }

# The component's state in the session: Ardour keeps it as a VST3 preset ("VST3" header, then the
# chunk list): the "Comp" entry must be the core's 196 bytes, with Threshold at -15 dB.
chunk=$(sed -n 's:.*<chunk>\(.*\)</chunk>.*:\1:p' "$work/session/zv.ardour" | head -n 1)
[ -n "$chunk" ] || { echo "no VST3 chunk in the session"; exit 1; }
echo "$chunk" | base64 -d >"$work/chunk.bin"
python3 - "$work/chunk.bin" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"VST3", "not a VST3 preset"
list_offset = struct.unpack_from("<q", data, 40)[0]
assert data[list_offset:list_offset + 4] == b"List"
count = struct.unpack_from("<i", data, list_offset + 4)[0]
for i in range(count):
    cid, offset, size = struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * i)
    if cid == b"Comp":
        assert size == 196, "component state of %d bytes" % size
        threshold = struct.unpack_from("<d", data, offset + 12 + 8 * 12)[0]
        assert abs(threshold + 15.0) < 1e-4, "threshold %g in the state" % threshold
        print("the session holds the 196-byte chunk, threshold %g dB" % threshold)
        sys.exit(0)
sys.exit("no component state")
PY
if grep -E "Zelvarin.*(ERROR|WARNING)|(ERROR|WARNING).*Zelvarin|VST3.*(ERROR|error)" "$work/save.log" "$work/load.log"; then
  echo "Ardour complained about the plug-in (above)"; exit 1
fi
echo "Ardour listed, ran, saved and restored the VST3"
