# Catalogues on Dask: a local cluster of two worker processes over good and broken files gives the tool's
# outputs, one report per input in order, and a rerun skips what is done.
import os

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
