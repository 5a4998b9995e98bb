# Automation over time: the same lanes give the same output in the tool and in the package, and the rule (a
# lane's value set at the first frame of every block, linear between points, held outside them) holds.
import numpy as np
import pytest
import zelvarin

from conftest import read_wav, signal, write_wav


def test_the_tool_and_the_package_play_the_same_lanes(tmp_path, cli):
    x = signal(2, seconds=1.0)
    write_wav(tmp_path / "in.wav", x)
    (tmp_path / "ratio.csv").write_text("time,value\n0,1.5:1\n0.4,X:1\n# the rest held\n")
    lanes = {"threshold": "0:-20,0.25s:0,750ms:-12", "ratio": str(tmp_path / "ratio.csv"), "mid_gain": "24000smp:-6"}
    automate = [a for name, lane in lanes.items() for a in ("--automate", f"{name}={lane}")]
    cli("process", tmp_path / "in.wav", tmp_path / "tool.wav", "--block", 256, "--set", "attack=.5ms", *automate,
        "--meter-log", tmp_path / "meter.csv", "--report", tmp_path / "report.json")
    expected, _ = read_wav(tmp_path / "tool.wav")

    # The tool's output is latency-compensated: the package's, fed the same zeros at the end, L frames later.
    strip = zelvarin.Strip(48000, block=256, attack=".5ms")
    padded = np.concatenate([x, np.zeros((2, 16), np.float32)], axis=1)
    y = strip.process(padded, automation=lanes)
    assert strip.latency == 16
    np.testing.assert_array_equal(y[:, 16:], expected)

    report = zelvarin.process_file(tmp_path / "in.wav", tmp_path / "py.wav", block=256, attack=".5ms", automation=lanes)
    np.testing.assert_array_equal(read_wav(tmp_path / "py.wav")[0], expected)
    assert report["meter_max"] > 0
    rows = (tmp_path / "meter.csv").read_text().splitlines()
    # 188 blocks of the input (the last one partial), then one of the latency tail's zeros.
    assert rows[0] == "block,first_frame,meter" and len(rows) == 1 + 188 + 1


def test_a_lane_is_a_host_setting_values_at_block_starts():
    # The rule computed independently: before every block, set the lane's value at its first frame.
    x = signal(2, seconds=0.5).astype(np.float64)
    block, rate = 128, 48000
    points = [(0.05, -18.0), (0.2, 6.0), (0.2, -6.0), (0.3, -9.0)]
    times = np.array([t for t, _ in points]) * rate
    values = np.array([v for _, v in points])

    def lane_at(frame):
        later = np.searchsorted(times, frame, side="right")
        if later == 0:
            return values[0]
        if later == len(times):
            return values[-1]
        t0, t1, v0, v1 = times[later - 1], times[later], values[later - 1], values[later]
        return v0 + (v1 - v0) * (frame - t0) / (t1 - t0)

    by_hand = zelvarin.Strip(rate, block=block, threshold=lane_at(0))
    expected = []
    for start in range(0, x.shape[1], block):
        by_hand.set("threshold", lane_at(start))
        expected.append(by_hand.process(x[:, start : start + block]))
    automated = zelvarin.Strip(rate, block=block).process(x, automation={"threshold": points})
    np.testing.assert_array_equal(automated, np.concatenate(expected, axis=1))


def test_a_single_point_is_a_setting():
    x = signal(2, seconds=0.2)
    fixed = zelvarin.Strip(48000, output=-6, preamp_model="Tube").process(x)
    lanes = {"output": [(0.1, "-6 dB")], "preamp_model": "0:Tube"}
    np.testing.assert_array_equal(zelvarin.Strip(48000).process(x, automation=lanes), fixed)


@pytest.mark.parametrize(
    "lane, message",
    [
        ("threshold=0:-20,x", "is not TIME:VALUE"),
        ("threshold=-1:-20", "bad time '-1': it is negative"),
        ("threshold=inf:-20", "bad time 'inf': it is too far"),
        ("threshold=1e300:-20", "bad time '1e300': it is too far"),
        ("threshold=1e400smp:-20", "it is too far; a lane ends by 1e15 samples"),
        ("threshold=1:-20,0.5:-10", "goes back in time"),
        ("threshold=0:-20,48000smp:-10", "mixes times in samples and in seconds"),
        ("threshold=0:loud", "bad value 'loud'"),
        ("treshold=0:-20", "did you mean 'Threshold'"),
        ("threshold=missing.csv", "cannot read the automation file"),
        ("threshold=bad.csv", "line 3 is not TIME,VALUE"),
    ],
)
def test_bad_lanes_are_refused_alike(tmp_path, cli, monkeypatch, lane, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "bad.csv").write_text("time,value\n0,-20\n1;-10\n")
    write_wav(tmp_path / "in.wav", signal(1, seconds=0.01))
    done = cli("process", "in.wav", "out.wav", "--automate", lane, ok=False)
    assert done.returncode == 2 and message in done.stderr
    assert not (tmp_path / "out.wav").exists()
    name, spec = lane.split("=", 1)
    with pytest.raises(zelvarin.Error, match=message.replace("(", r"\(")):
        zelvarin.Automation({name: spec})


def test_two_lanes_for_one_parameter_are_refused(tmp_path, cli):
    write_wav(tmp_path / "in.wav", signal(1, seconds=0.01))
    done = cli("process", tmp_path / "in.wav", tmp_path / "out.wav", "--automate", "threshold=0:-5", "--automate",
               "Threshold=0:-6", ok=False)
    assert "two automation lanes for \"Threshold\"" in done.stderr
    with pytest.raises(zelvarin.Error, match="two automation lanes"):
        zelvarin.Automation({"threshold": "0:-5", "Threshold": "0:-6"})
