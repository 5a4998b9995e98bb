# Shared fixtures of the Python package's tests: the command-line tool they compare with, and float WAV files
# written and read here, independently of the package.
import os
import struct
import subprocess

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="session")
def cli():
    """Runs `zelvarin ARGS...` (ZELVARIN_CLI, or the plain build's) and returns the completed process."""
    path = os.environ.get("ZELVARIN_CLI", os.path.join(ROOT, "build", "bin", "zelvarin"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"the zelvarin tool is not at {path}: build it, or name it in ZELVARIN_CLI")

    def run(*args, ok=True):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True)
        if ok and done.returncode != 0:
            raise AssertionError(f"zelvarin {' '.join(args)} failed: {done.stderr}")
        return done

    run.path = path
    return run


def write_wav(path, x, rate=48000):
    """A 32-bit float WAV of x shaped (channels, frames)."""
    x = np.atleast_2d(np.asarray(x, dtype=np.float32))
    channels, frames = x.shape
    data = x.T.astype("<f4").tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, channels, rate,
                         rate * channels * 4, channels * 4, 32, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav(path):
    """The samples of a 32-bit float WAV, shaped (channels, frames), and its rate."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE"
    pos, channels, rate, data = 12, 0, 0, None
    while pos + 8 <= len(blob):
        tag, size = struct.unpack("<4sI", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels, rate = struct.unpack("<HHI", body[:8])
            assert fmt in (3, 0xFFFE)
        elif tag == b"data":
            data = np.frombuffer(body, dtype="<f4")
        pos += 8 + size + (size & 1)
    return data.reshape(-1, channels).T.copy(), rate


def signal(channels=2, seconds=1.0, rate=48000, seed=1):
    """Music-like test material: a decaying chord with noise bursts, loud enough to drive the compressor."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    x = np.zeros((channels, t.size))
    for ch in range(channels):
        for f in (110.0, 277.0, 440.0 * (1 + ch / 100)):
            x[ch] += 0.25 * np.sin(2 * np.pi * f * t) * np.exp(-3 * (t % 0.25))
        x[ch] += 0.2 * rng.standard_normal(t.size) * (t % 0.5 < 0.05)
    return x.astype(np.float32)
