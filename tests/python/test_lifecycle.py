# A strip stopped and started again through reset() and the state property: what changed meanwhile is heard
# from the first sample after the restart, exactly as a new strip with those settings gives it, and the same
# change made while running gives the same sound once its glide has ended.
import numpy as np
import pytest
import zelvarin

from conftest import signal

START = {"mid_gain": 3, "high_gain": 3, "threshold": -5}
# Every equaliser control a held design depends on, and a few more.
CHANGES = [
    {"high_gain": 6},
    {"highpass_filter": 300},
    {"high_atten": 8},
    {"low_boost": 7},
    {"low_frequency": 100},
    {"mid_frequency": "300 Hz"},
    {"input": 6, "threshold": -10},
]


def changed_state(settings):
    other = zelvarin.Strip(48000, 2, **START)
    other.update(**settings)
    return other.state


# The ways to stop and start again, each with its change made in between.
STOPS = {
    "reset, then set": lambda s, c: (s.reset(), s.update(**c)),
    "set, then reset": lambda s, c: (s.update(**c), s.reset()),
    "reset, then state=": lambda s, c: (s.reset(), setattr(s, "state", changed_state(c))),
    "state=, then reset": lambda s, c: (setattr(s, "state", changed_state(c)), s.reset()),
}


@pytest.mark.parametrize("stop", list(STOPS))
@pytest.mark.parametrize("change", CHANGES, ids=lambda c: ",".join(c))
def test_a_change_made_while_stopped_is_heard_from_the_restart(stop, change):
    x = signal(2, seconds=0.5)
    strip = zelvarin.Strip(48000, 2, **START)
    strip.process(x)
    STOPS[stop](strip, change)
    after = strip.process(x)

    fresh = zelvarin.Strip(48000, 2, **START)
    fresh.update(**change)
    np.testing.assert_array_equal(after, fresh.process(x))
    # and the change is no small one
    unchanged = zelvarin.Strip(48000, 2, **START).process(x)
    assert np.max(np.abs(after - unchanged)) > 1e-3


@pytest.mark.parametrize("change", CHANGES, ids=lambda c: ",".join(c))
def test_the_same_change_made_while_running_sounds_alike_once_its_glide_ends(change):
    x = signal(2, seconds=2.0)
    half = x.shape[1] // 2
    stopped = zelvarin.Strip(48000, 2, **START)
    stopped.process(x[:, :half])
    stopped.state = changed_state(change)
    stopped.reset()
    running = zelvarin.Strip(48000, 2, **START)
    running.process(x[:, :half])
    running.state = changed_state(change)
    a, b = stopped.process(x[:, half:]), running.process(x[:, half:])
    tail = slice(a.shape[1] - 4800, None)
    # reset() starts from cleared filters, whose difference the 1 Hz high-pass takes seconds to forget: the two
    # meet within 2e-4 of a signal peaking near 1, where a lost change stays 1e-3 and more apart.
    assert np.max(np.abs(a[:, tail] - b[:, tail])) < 2e-4
    unchanged = zelvarin.Strip(48000, 2, **START)
    unchanged.process(x[:, :half])
    assert np.max(np.abs(a[:, tail] - unchanged.process(x[:, half:])[:, tail])) > 1e-3
