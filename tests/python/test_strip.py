# The package against the command-line tool: the same samples, states and messages for the same settings.
import os
import threading
import warnings

import numpy as np
import pytest
import zelvarin

from conftest import read_wav, signal, write_wav

SETTINGS = [
    {"threshold": -12, "ratio": "4:1", "preamp_model": "Tube"},
    {"input": "6 dB", "oversampling": 1, "attack": ".5ms", "high_gain": 4.5, "mid_frequency": "800 Hz"},
    {"eq_bypass": 0, "compressor_bypass": 0},
]


def set_args(settings):
    return [a for name, value in settings.items() for a in ("--set", f"{name}={value}")]


@pytest.mark.parametrize("settings", SETTINGS)
@pytest.mark.parametrize("channels", [1, 2])
def test_output_equals_the_file_tool(tmp_path, cli, settings, channels):
    x = signal(channels)
    write_wav(tmp_path / "in.wav", x)
    cli("process", tmp_path / "in.wav", tmp_path / "out.wav", "--no-latency-compensation", *set_args(settings))
    expected, _ = read_wav(tmp_path / "out.wav")

    strip = zelvarin.Strip(48000, channels, **settings)
    y = strip.process(x if channels == 2 else x[0])
    np.testing.assert_array_equal(np.atleast_2d(y), expected[:, : x.shape[1]])
    # float64 in, float64 out: the same numbers before the rounding to float32.
    y64 = zelvarin.Strip(48000, channels, **settings).process(x.astype(np.float64))
    np.testing.assert_array_equal(y64.astype(np.float32), np.atleast_2d(y))


def test_process_file_is_the_file_tool(tmp_path, cli):
    write_wav(tmp_path / "in.wav", signal(2))
    settings = SETTINGS[1]
    cli("process", tmp_path / "in.wav", tmp_path / "tool.wav", "--report", tmp_path / "tool.json", *set_args(settings))
    report = zelvarin.process_file(tmp_path / "in.wav", tmp_path / "py.wav", report=tmp_path / "py.json", **settings)
    # Samples, not bytes: libsndfile stamps a float file's PEAK chunk with the time of writing.
    np.testing.assert_array_equal(read_wav(tmp_path / "py.wav")[0], read_wav(tmp_path / "tool.wav")[0])
    assert report["latency"] == 80 and report["frames"] == 48000
    with pytest.raises(zelvarin.Error, match="cannot read"):
        zelvarin.process_file(tmp_path / "missing.wav", tmp_path / "never.wav")
    assert not (tmp_path / "never.wav").exists()


def test_any_chunking_gives_one_call(tmp_path):
    x = signal(2, seconds=0.5).astype(np.float64)
    lanes = zelvarin.Automation({"threshold": [(0, -20), (0.3, 0)], "output": "0.1:0,0.2:-6"})
    whole, meters = zelvarin.Strip(48000, threshold=-10, block=256).process(x, automation=lanes, meter=True)
    rng = np.random.default_rng(7)
    strip = zelvarin.Strip(48000, threshold=-10, block=256)
    pieces, piece_meters, start = [], [], 0
    while start < x.shape[1]:
        n = int(rng.choice([1, 37, 255, 256, 1000, 4096]))
        y, m = strip.process(x[:, start : start + n], automation=lanes, meter=True)
        pieces.append(y)
        piece_meters.append(m)
        start += n
    np.testing.assert_array_equal(np.concatenate(pieces, axis=1), whole)
    np.testing.assert_array_equal(np.concatenate(piece_meters), meters)
    assert meters.shape == (x.shape[1] // 256,) and meters.max() > 0.1


def test_reset_starts_the_stream_again():
    x = signal(2, seconds=0.2)
    strip = zelvarin.Strip(48000, threshold=-15)
    first = strip.process(x)
    strip.reset()
    np.testing.assert_array_equal(strip.process(x), first)


def test_arrays_are_read_and_written_in_place():
    x = signal(2, seconds=0.1)
    expected = zelvarin.Strip(48000).process(x)
    y = x.copy()
    assert zelvarin.Strip(48000).process(y, out=y) is y
    np.testing.assert_array_equal(y, expected)
    # A transposed (frames, channels) buffer is not laid out per channel: copied, same result.
    np.testing.assert_array_equal(zelvarin.Strip(48000).process(np.ascontiguousarray(x.T).T), expected)


def test_processing_lets_other_threads_run():
    x = np.zeros((2, 48000 * 20), dtype=np.float32)
    ticks = []
    worker = threading.Thread(target=lambda: zelvarin.Strip(48000, oversampling=1).process(x))
    worker.start()
    while worker.is_alive():
        ticks.append(1)
        worker.join(0.001)
    assert len(ticks) > 5


@pytest.mark.parametrize(
    "settings",
    [{"thresold": -3}, {"ratio": "5:1"}, {"attack": 1.5}, {"high_frequency": "2 s"}],
)
def test_bad_settings_raise_the_tool_message(tmp_path, cli, settings):
    write_wav(tmp_path / "in.wav", signal(1, seconds=0.01))
    done = cli("process", tmp_path / "in.wav", tmp_path / "out.wav", *set_args(settings), ok=False)
    assert done.returncode == 2
    with pytest.raises(ValueError) as raised:
        zelvarin.Strip(48000, **settings)
    assert str(raised.value) in done.stderr


@pytest.mark.parametrize(
    "x, error",
    [
        (np.zeros((2, 10), dtype=np.int16), TypeError),
        (np.zeros(10, dtype=np.float32), ValueError),
        (np.zeros((3, 10), dtype=np.float32), ValueError),
        (np.zeros((2, 10, 1), dtype=np.float64), ValueError),
    ],
)
def test_wrong_arrays_are_refused(x, error):
    with pytest.raises(error):
        zelvarin.Strip(48000, 2).process(x)


def test_wrong_rates_and_channels_are_refused():
    with pytest.raises(zelvarin.Error, match="below the lowest supported"):
        zelvarin.Strip(8000)
    with pytest.raises(zelvarin.Error, match="channels are not supported"):
        zelvarin.Strip(48000, 6)


def test_state_is_the_preset_file(tmp_path, cli):
    settings = {"threshold": -14.5, "ratio": "X:1", "compressor_model": "Tube", "low_frequency": "0.06 kHz"}
    cli("preset", "save", tmp_path / "p.preset", *set_args(settings))
    strip = zelvarin.Strip(44100, **settings)
    assert strip.state == (tmp_path / "p.preset").read_bytes()
    assert zelvarin.Strip.from_preset(tmp_path / "p.preset").state == strip.state
    cli("preset", "save", tmp_path / "glue.preset", "--set", "threshold=-10", "--set", "ratio=1.5:1", "--set",
        "attack=30ms", "--set", "release=500ms")
    assert zelvarin.Strip.from_preset("Gentle Glue").state == (tmp_path / "glue.preset").read_bytes()
    with pytest.raises(zelvarin.Error):
        strip.state = b"\0" * 10


def test_parameter_table():
    names = [p.name for p in zelvarin.parameters]
    assert len(names) == 22 and names[0] == "Input" and names[-1] == "Oversampling"
    ratio = next(p for p in zelvarin.parameters if p.key == "ratio")
    assert ratio.texts[3] == "4:1" and ratio.default == 3
    strip = zelvarin.Strip(48000)
    assert strip.values == {p.key: p.default for p in zelvarin.parameters}
    assert strip.set("Ratio", "10:1") == 5 and strip.get("ratio") == 5


@pytest.mark.parametrize("shift", [1000, -1000, 1])
def test_out_overlapping_the_input_gives_the_output_of_a_copy(shift):
    x = signal(2, seconds=0.1)
    frames = x.shape[1] - 1000
    buffer = np.zeros((2, x.shape[1] + 1000), np.float32)
    start = 1000 if shift < 0 else 0
    buffer[:, start : start + frames] = x[:, :frames]
    inside = buffer[:, start : start + frames]
    out = buffer[:, start + shift : start + shift + frames]
    expected = zelvarin.Strip(48000, threshold=-15).process(inside.copy())
    zelvarin.Strip(48000, threshold=-15).process(inside, out=out)
    np.testing.assert_array_equal(out, expected)
    # The channels swapped in one buffer: rows that overlap the other channel's.
    y = x.copy()
    expected = zelvarin.Strip(48000).process(y.copy())[::-1]
    zelvarin.Strip(48000).process(y, out=y[::-1])
    np.testing.assert_array_equal(y, expected)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"loudness": float("nan")}, "loudness nan is not a level"),
        ({"loudness": float("inf")}, "loudness inf is not a level"),
        ({"loudness": 3}, "loudness 3 LUFS is outside -70 to 0"),
        ({"loudness": -16, "true_peak": float("nan")}, "true_peak nan is not a level"),
        ({"true_peak": float("-inf")}, "true_peak -inf is not a level"),
        ({"true_peak": 4}, "true_peak 4 dBTP is outside -30 to 3"),
    ],
)
def test_levels_are_refused_as_the_tool_refuses_them(tmp_path, cli, options, message):
    write_wav(tmp_path / "in.wav", signal(2, seconds=0.1))
    flags = {"loudness": "--loudness", "true_peak": "--true-peak"}
    args = [f"{flags[k]}={v}" for k, v in options.items()]
    done = cli("process", tmp_path / "in.wav", tmp_path / "tool.wav", *args, ok=False)
    assert done.returncode == 2 and not (tmp_path / "tool.wav").exists()
    with pytest.raises(zelvarin.Error, match=message):
        zelvarin.process_file(tmp_path / "in.wav", tmp_path / "py.wav", **options)
    assert not (tmp_path / "py.wav").exists()


def test_a_path_with_a_nul_is_refused(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write_wav(tmp_path / "in.wav", signal(2, seconds=0.05))
    for args in [("in.wav\0x", "out.wav"), ("in.wav", "out.wav\0x")]:
        with pytest.raises(zelvarin.Error, match="holds a NUL character"):
            zelvarin.process_file(*args)
    with pytest.raises(zelvarin.Error, match="holds a NUL character"):
        zelvarin.process_file("in.wav", "out.wav", report="r.json\0x")
    with pytest.raises(zelvarin.Error, match="holds a NUL character"):
        zelvarin.Strip.from_preset("Gentle Glue\0x")
    with pytest.raises(zelvarin.Error, match="holds a NUL character"):
        zelvarin.read("in.wav\0x")
    with pytest.raises(zelvarin.Error, match="holds a NUL character"):
        zelvarin.write("out.wav\0x", signal(2, seconds=0.05), 48000)
    assert sorted(os.listdir(tmp_path)) == ["in.wav"]


def test_the_tools_warnings_are_python_warnings(tmp_path, cli):
    # A file cut short: its header promises 48000 frames, 4800 are there.
    write_wav(tmp_path / "whole.wav", signal(2, seconds=1.0))
    (tmp_path / "short.wav").write_bytes((tmp_path / "whole.wav").read_bytes()[: 44 + 4800 * 8])
    done = cli("process", tmp_path / "short.wav", tmp_path / "tool.wav", "--set", "threshold=-40")
    expected = [line.split("warning: ", 1)[1] for line in done.stderr.splitlines() if "warning: " in line]
    assert len(expected) == 2 and "shorter than its header" in expected[1]
    with pytest.warns(zelvarin.ZelvarinWarning) as caught:
        zelvarin.process_file(tmp_path / "short.wav", tmp_path / "tool.wav", threshold=-40)
    assert [str(w.message) for w in caught] == expected
    with pytest.warns(zelvarin.ZelvarinWarning, match="clamped|outside"):
        zelvarin.Strip(48000).threshold = -40
    with warnings.catch_warnings():
        warnings.simplefilter("error", zelvarin.ZelvarinWarning)
        with pytest.raises(zelvarin.ZelvarinWarning):
            zelvarin.Strip(48000, threshold=-40)


def test_parameters_are_attributes_and_other_names_are_refused():
    strip = zelvarin.Strip(48000)
    strip.threshold = -20
    strip.ratio = "6:1"
    assert (strip.threshold, strip.ratio, strip.get("Ratio")) == (-20, 4, 4)
    assert "preamp_model" in dir(strip)
    for name in ("threshold_db", "treshold", "gain"):
        with pytest.raises(AttributeError, match=f"no parameter or attribute '{name}'"):
            setattr(strip, name, 1)
        with pytest.raises(AttributeError):
            getattr(strip, name)
    with pytest.raises(AttributeError):
        strip.latency = 3
    strip.state = zelvarin.Strip(48000, output=-3).state
    assert strip.output == -3


def test_the_habits_of_pedalboard_and_numpy():
    x = signal(2, seconds=0.1)
    np.testing.assert_array_equal(zelvarin.Strip(48000, mid_gain=3)(x, 48000), zelvarin.Strip(48000, mid_gain=3).process(x))
    with pytest.raises(zelvarin.Error, match="44100 Hz"):
        zelvarin.Strip(48000)(x, 44100)
    # A list is an array-like; a long one of the wrong type gets a short message.
    mono = zelvarin.Strip(48000, 1)
    np.testing.assert_array_equal(mono(list(x[0].astype(np.float64)), 48000), zelvarin.Strip(48000, 1).process(x[0].astype(np.float64)))
    with pytest.raises(TypeError) as raised:
        mono.process([1] * 48000)
    assert len(str(raised.value)) < 200
    assert repr(zelvarin.Strip(44100, 1, block=256, ratio="X:1", high_gain=4.5)) == \
        "Strip(44100, channels=1, block=256, high_gain=4.5, ratio='X:1')"
    assert repr(zelvarin.Strip(48000)) == "Strip(48000, channels=2)"
    assert zelvarin.__version__ == subprocess_version()


def subprocess_version():
    import subprocess

    cli = os.environ.get("ZELVARIN_CLI", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin", "zelvarin"))
    return subprocess.run([cli, "--version"], capture_output=True, text=True).stdout.split()[-1]


def test_read_and_write_go_through_the_tools_reader_and_writer(tmp_path):
    x = signal(2, seconds=0.1).astype(np.float64)
    write_wav(tmp_path / "in.wav", x)
    y, rate = zelvarin.read(tmp_path / "in.wav")
    assert rate == 48000 and y.dtype == np.float64
    np.testing.assert_array_equal(y, x.astype(np.float32))
    assert zelvarin.read(tmp_path / "in.wav", dtype="float32")[0].dtype == np.float32

    # Float WAV keeps the float32 samples; 16 bits without dither give the nearest steps of 1/32768.
    zelvarin.write(tmp_path / "f.wav", y, rate)
    np.testing.assert_array_equal(read_wav(tmp_path / "f.wav")[0], y)
    zelvarin.write(tmp_path / "i.wav", 0.5 * y[0], 44100, format="wav:pcm16", dither="none")
    back, rate = zelvarin.read(tmp_path / "i.wav")
    assert rate == 44100 and back.shape == (1, y.shape[1])
    np.testing.assert_array_equal(back * 32768, np.round(back * 32768))
    assert np.abs(back[0] - 0.5 * y[0]).max() <= 0.5 / 32768
    with pytest.warns(zelvarin.ZelvarinWarning, match="2 samples clipped"):
        zelvarin.write(tmp_path / "c.flac", np.array([[0.5, 1.5, -2.0]]), 48000)

    # Refused with the tool's messages, and nothing is left behind.
    names = sorted(os.listdir(tmp_path))
    with pytest.raises(zelvarin.Error, match="cannot read"):
        zelvarin.read(tmp_path / "missing.wav")
    with pytest.raises(zelvarin.Error, match="unknown sample format"):
        zelvarin.write(tmp_path / "x.wav", y, 48000, format="wav:pcm12")
    with pytest.raises(zelvarin.Error, match="does not exist|No such file"):
        zelvarin.write(tmp_path / "no" / "x.wav", y, 48000)
    assert sorted(os.listdir(tmp_path)) == names
