# One strip shared by threads: calls take turns, none waits for the lock while holding the GIL, and the
# outputs are those of the same calls made one after another in some order.
import subprocess
import sys
import textwrap

import numpy as np
import zelvarin

from conftest import signal

HAMMER = textwrap.dedent(
    """
    import threading, numpy as np, zelvarin
    strip = zelvarin.Strip(48000, threshold=-15, block=64)
    x = (0.3 * np.random.default_rng(1).standard_normal((2, 700))).astype(np.float32)
    state = strip.state
    def process():
        for _ in range(300):
            y = strip.process(x)
            assert np.isfinite(y).all()
    def change():
        for i in range(300):
            (strip.set("threshold", -10 - i % 5), strip.update(ratio=i % 7), strip.reset(),
             setattr(strip, "state", state), strip.values, strip.latency, strip.position, repr(strip))
    threads = [threading.Thread(target=f) for f in (process, process, process, change, change)]
    for t in threads: t.start()
    for t in threads: t.join()
    print("done")
    """
)


def test_threads_hammering_one_strip_finish():
    # A deadlock would hang the interpreter itself (a thread holding the GIL waits for the lock), so the
    # hammering runs in a process of its own, with a time limit far above its few seconds.
    done = subprocess.run([sys.executable, "-c", HAMMER], capture_output=True, text=True, timeout=240)
    assert done.returncode == 0 and done.stdout.strip() == "done", done.stderr[-2000:]


def test_calls_from_threads_equal_some_serial_order():
    import threading

    x = signal(2, seconds=1.0).astype(np.float64)
    chunks = [x[:, i : i + 1500] for i in range(0, 4 * 6 * 1500, 1500)][: 4 * 6]
    strip = zelvarin.Strip(48000, threshold=-18, block=128)
    results = [[] for _ in range(4)]

    def run(t):
        for k in range(6):
            c = chunks[t * 6 + k]
            results[t].append((c, strip.process(c)))

    threads = [threading.Thread(target=run, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    # Rebuild the order: at every step one thread's next call must give what it got after the calls so far,
    # replayed as one stream on a fresh strip (any cutting of a stream gives the same output).
    taken, heads, history = 0, [0] * 4, []
    while taken < 24:
        for t in range(4):
            if heads[t] == 6:
                continue
            c, y = results[t][heads[t]]
            replay = zelvarin.Strip(48000, threshold=-18, block=128).process(np.concatenate(history + [c], axis=1))
            if np.array_equal(replay[:, -c.shape[1] :], y):
                history.append(c)
                heads[t] += 1
                taken += 1
                break
        else:
            raise AssertionError(f"after {taken} calls no thread's next output follows from them")
