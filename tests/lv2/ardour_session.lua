-- Run by ardour_session_check.sh in Ardour's headless Lua session: a track with Ardour's sine generator feeding the
-- plug-in, loaded by its URI, bounced with three settings; exits non-zero at the first check that fails.
local uri, dir = "urn:orvane:tamberlow", arg[1]
local function check(condition, what)
	if not condition then
		print("FAILED: " .. what)
		os.exit(1)
	end
	print("ok: " .. what)
end

create_session(dir, "tamberlow-lv2", 48000)
local track = Session:new_audio_track(2, 2, nil, 1, "Tamberlow", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front()
-- 1 kHz at -40 dBFS, inside the plug-in's pass band; at this level the generator takes its gain at once.
local generator = ARDOUR.LuaAPI.new_plugin(Session, "SinGen", ARDOUR.PluginType.Lua, "")
check(not generator:isnil(), "Ardour's sine generator")
track:add_processor_by_index(generator, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param(generator, 1, -40)
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
check(not plugin:isnil(), "the plug-in loads by its URI " .. uri)
check(track:add_processor_by_index(plugin, 1, nil, true) == 0, "the plug-in sits on the track after the generator")

local lv2 = plugin:to_plugininsert():plugin(0)
check(lv2:name() == "Tamberlow", "its name is Tamberlow")
local labels = {}
for i = 0, lv2:parameter_count() - 1 do
	if lv2:parameter_is_input(i) and lv2:parameter_is_control(i) then table.insert(labels, lv2:parameter_label(i)) end
end
check(table.concat(labels, ",") == "Compression,Input Gain,Output Gain,Off/On", "its controls: " .. table.concat(labels, ","))

-- One second through the track's outputs, as its RMS level.
local function bounce(name)
	local region = track:bounce_range(0, 48000, ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
	check(not region:isnil() and region:length():samples() == 48000, "a second rendered: " .. name)
	local rms = region:to_audioregion():rms(nil)
	print(string.format("%s: RMS %.8f", name, rms))
	return rms
end

-- The region's RMS sums both channels' squares: two equal sines of amplitude a give a.
local sine = ARDOUR.DSP.dB_to_coefficient(-40)
local on = bounce("on")
check(on > 0.6 * sine and on < sine, "on: the band-limited sine, a little below the input's level")
ARDOUR.LuaAPI.set_processor_param(plugin, 1, 20)
local louder = bounce("input gain +20 dB")
check(math.abs(louder / on - 10) < 0.1, "with the input 20 dB up (below the 0 dB threshold): ten times the level")
ARDOUR.LuaAPI.set_processor_param(plugin, 0, 100)
local squeezed = bounce("and 100 % compression")
check(squeezed < 0.25 * louder, "at 100 % compression (a -48 dB threshold): more than 12 dB down")
ARDOUR.LuaAPI.set_processor_param(plugin, 3, 0)
local off = bounce("off")
check(math.abs(off - sine) < 1e-3 * sine, "off: the input unchanged")
close_session()
print("Ardour rendered through the plug-in as expected")
