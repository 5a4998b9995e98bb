# The package against the command-line tool: the same samples, states and messages for the same settings.
import threading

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
