# Catalogues on Dask: a local cluster of two worker processes over good and broken files gives the tool's
# outputs, one report per input in order, and a rerun skips what is done.
import os
import re
import subprocess
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
import zelvarin.dask  # noqa: E402

from conftest import read_wav, signal, write_wav  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def test_a_folder_on_a_local_cluster(tmp_path, cli, client, capsys):
    folder = tmp_path / "in"
    folder.mkdir()
    write_wav(folder / "a.wav", signal(2, seconds=0.3, seed=1))
    write_wav(folder / "b.wav", signal(1, seconds=0.2, seed=2))
    (folder / "broken.wav").write_bytes(b"RIFF\x10\0\0\0WAVEjunk")
    write_wav(folder / "c.wav", signal(2, seconds=0.1, seed=3))
    inputs = [folder / n for n in ("a.wav", "broken.wav", "b.wav", "missing.wav", "c.wav")]
    settings = {"threshold": -14, "ratio": "4:1", "preamp_model": "Tube"}
    (tmp_path / "tool").mkdir()
    (tmp_path / "dask").mkdir()
    done = cli("process", *inputs, "-o", tmp_path / "tool", *[f"--set={k}={v}" for k, v in settings.items()], ok=False)
    assert done.returncode == 2

    reports = zelvarin.dask.process_files(inputs, tmp_path / "dask", client=client, **settings)
    assert [r["input"] for r in reports] == [os.fspath(p) for p in inputs]
    failed = [os.path.basename(r["input"]) for r in reports if r["error"]]
    assert failed == ["broken.wav", "missing.wav"]
    for r in reports:
        name = os.path.basename(r["input"])
        assert r["output"] == os.path.join(tmp_path / "dask", name) and not r["skipped"]
        if not r["error"]:
            # Samples, not bytes: libsndfile stamps a float file's PEAK chunk with the time of writing.
            np.testing.assert_array_equal(read_wav(tmp_path / "dask" / name)[0], read_wav(tmp_path / "tool" / name)[0])
            assert r["frames"] > 0 and "true_peak_dbtp" in r["output_loudness"] and "clipped_samples" in r
        else:
            assert not (tmp_path / "dask" / name).exists() and r["error"] in done.stderr
    table = capsys.readouterr().out
    assert "5 files: 3 processed, 0 skipped, 2 failed" in table and "failed: " + os.fspath(inputs[1]) in table

    again = zelvarin.dask.process_files(inputs, tmp_path / "dask", client=client, skip_existing=True, **settings)
    assert [r["skipped"] for r in again] == [True, False, True, False, True]
    assert [bool(r["error"]) for r in again] == [False, True, False, True, False]


def temporaries(folder):
    return {n for n in os.listdir(folder) if n.startswith(".zv-") and n.endswith(".tmp")}


def start_writing(cli, output, header):
    """`zelvarin process - OUTPUT` fed a header and a few frames, and kept waiting for the rest; returns the
    process and the temporary file it writes."""
    before = temporaries(output.parent)
    writer = subprocess.Popen([cli.path, "process", "-", output], stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
    writer.stdin.write(header)
    writer.stdin.flush()
    deadline = time.monotonic() + 60
    while not temporaries(output.parent) - before:
        assert writer.poll() is None and time.monotonic() < deadline, "the writer made no temporary file"
        time.sleep(0.01)
    (temp,) = temporaries(output.parent) - before
    return writer, temp


def test_a_rerun_cleans_up_after_dead_runs_and_never_a_live_one(tmp_path, cli, client, capsys):
    folder, out = tmp_path / "in", tmp_path / "out"
    folder.mkdir()
    out.mkdir()
    write_wav(folder / "a.wav", signal(2, seconds=0.2, seed=1))
    write_wav(folder / "b.wav", signal(2, seconds=0.2, seed=2))
    # Cut short: its header promises 0.5 s, a tenth of that is there.
    write_wav(tmp_path / "long.wav", signal(2, seconds=0.5, seed=3))
    (folder / "short.wav").write_bytes((tmp_path / "long.wav").read_bytes()[: 44 + 2400 * 8])
    header = (tmp_path / "long.wav").read_bytes()[: 44 + 1000 * 8]

    dead, dead_temp = start_writing(cli, out / "a.wav", header)
    dead.kill()
    dead.wait()
    live, live_temp = start_writing(cli, out / "live.wav", header)
    try:
        (out / "a.wav").write_bytes((folder / "a.wav").read_bytes())  # done by an earlier run: skipped
        reports = zelvarin.dask.process_files([folder / n for n in ("a.wav", "b.wav", "short.wav")], out,
                                              client=client, skip_existing=True)
        assert [r["skipped"] for r in reports] == [True, False, False]
        assert temporaries(out) == {live_temp}
        assert [bool(r["warnings"]) for r in reports] == [False, False, True]
        assert "is shorter than its header" in reports[2]["warnings"][0]
        table = capsys.readouterr().out
        assert re.search(r"short\.wav +warning ", table) and re.search(r"b\.wav +ok ", table)
        assert "3 files: 2 processed (1 with warnings), 1 skipped, 0 failed" in table
    finally:
        live.stdin.close()
        live.wait(timeout=60)
    assert live.returncode == 0 and temporaries(out) == set() and (out / "live.wav").exists()
