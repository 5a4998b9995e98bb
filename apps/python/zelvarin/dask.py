"""Catalogues on Dask: one task per file, each through the file tool's runner and safe writer.

    from dask.distributed import Client
    import zelvarin.dask

    if __name__ == "__main__":  # a script: Dask's worker processes import it again
        reports = zelvarin.dask.process_files(paths, "out/", client=Client("tcp://scheduler:8786"),
                                              skip_existing=True, preset="Gentle Glue")

Every worker needs the zelvarin package installed and the inputs and the output folder at the same paths
(a shared file system). Without a client, the current one (``distributed.get_client()``) is used, or a local
cluster is started for the call: threads of this process (the files are processed without the GIL), its
dashboard on a free port.
"""

from __future__ import annotations

import logging
import os
import time
from typing import Any, Dict, Iterable, List, Optional, Sequence

import zelvarin

__all__ = ["process_files", "process_one", "summary"]

_CONTAINERS = {"wav", "aiff", "aif", "flac", "w64", "rf64", "caf", "au", "ogg", "opus", "mp3"}


def _output_path(input_path: str, output_dir: str, format: Optional[str]) -> str:
    name = os.path.basename(input_path)
    if format:
        container = format.split(":", 1)[0].lower()
        stem, ext = os.path.splitext(name)
        if container in _CONTAINERS and ext.lower().lstrip(".") != container:
            name = f"{stem}.{container}"
    return os.path.join(output_dir, name)


class _Quiet:
    """Dask's loggers at CRITICAL until restore()."""

    def __init__(self):
        self._levels = {name: logging.getLogger(name).level for name in ("distributed", "tornado")}
        for name in self._levels:
            logging.getLogger(name).setLevel(logging.CRITICAL)

    def restore(self):
        for name, level in self._levels.items():
            logging.getLogger(name).setLevel(level)


def process_one(input_path: str, output_path: str, skip_existing: bool = False, **options: Any) -> Dict[str, Any]:
    """Processes one file (a task): its report with ``input``, ``output``, ``error`` (None or the message),
    ``skipped``, ``warnings`` (the :class:`zelvarin.ZelvarinWarning` messages, as the tool prints them) and the
    fields of ``--report``. Never raises for a file that fails."""
    entry: Dict[str, Any] = {"input": input_path, "output": output_path, "error": None, "skipped": False,
                             "warnings": []}
    if skip_existing and os.path.exists(output_path):
        # Outputs are renamed into place only when complete: one that exists is done. What a run that died
        # left beside it goes all the same (process_file does so for the outputs it writes).
        zelvarin._core.remove_stale_temporaries(os.path.dirname(output_path) or ".")
        entry["skipped"] = True
        return entry
    options.setdefault("measure_loudness", True)
    try:
        # The messages as values: a worker runs tasks in threads, and catching warnings is process-wide.
        report, entry["warnings"] = zelvarin._process_file(input_path, output_path, **options)
        entry.update(report)
    except Exception as e:  # one file's failure is its report, never the batch's
        entry["error"] = str(e) or type(e).__name__
    return entry


def process_files(
    inputs: Iterable[os.PathLike | str],
    output_dir: os.PathLike | str,
    client: Any = None,
    skip_existing: bool = False,
    *,
    progress: bool = True,
    show_summary: bool = True,
    **options: Any,
) -> List[Dict[str, Any]]:
    """Processes files on a Dask cluster, one task per file, each written under ``output_dir`` with its
    input's name (the container's extension with ``format=``). ``options`` are those of
    :func:`zelvarin.process_file` (settings, ``preset``, ``automation`` as a mapping, ``block``, ...).
    Returns the reports in the order of ``inputs``; a failed file has its message in ``error`` and stops
    no other. With ``skip_existing``, a file whose output exists is not processed again (``skipped``).
    Shows Dask's progress bar and, at the end, a summary table."""
    from dask.distributed import Client, get_client, wait
    from dask.distributed import progress as progress_bar

    paths = [os.fspath(p) for p in inputs]
    output_dir = os.fspath(output_dir)
    if not os.path.isdir(output_dir):
        raise zelvarin.Error(f"output folder '{output_dir}' does not exist")
    if isinstance(options.get("automation"), zelvarin.Automation):
        raise TypeError("give the automation as a mapping: it is read on the workers")
    # Two inputs of one name would write one output: the later ones fail instead.
    outputs = [_output_path(p, output_dir, options.get("format")) for p in paths]
    taken: Dict[str, str] = {}

    own_client = None
    if client is None:
        try:
            client = get_client()
        except ValueError:
            from dask.distributed import LocalCluster

            # Threads suffice (process_file runs without the GIL) and start no process that would import the
            # caller's script again; ":0" takes a free port for the dashboard.
            # Its closing logs the progress bar's feed as cancelled, an error that is none: quiet until closed.
            quiet = _Quiet()
            cluster = LocalCluster(processes=False, n_workers=1, threads_per_worker=os.cpu_count() or 1,
                                   dashboard_address=":0", silence_logs=False)
            client = own_client = Client(cluster)
    try:
        start = time.monotonic()
        futures = []
        reports: List[Optional[Dict[str, Any]]] = [None] * len(paths)
        for i, (path, out) in enumerate(zip(paths, outputs)):
            if out in taken:
                reports[i] = {"input": path, "output": out, "skipped": False,
                              "error": f"'{out}' is the output of '{taken[out]}' already"}
                continue
            taken[out] = path
            futures.append((i, client.submit(process_one, path, out, skip_existing, pure=False, **options)))
        if progress and futures:
            progress_bar([f for _, f in futures])
        wait([f for _, f in futures])
        for i, future in futures:
            try:
                reports[i] = future.result()
            except Exception as e:  # a worker lost, a task cancelled
                reports[i] = {"input": paths[i], "output": outputs[i], "skipped": False, "error": str(e)}
        elapsed = time.monotonic() - start
    finally:
        if own_client is not None:
            own_client.close()
            cluster.close()
            quiet.restore()
    done = [r for r in reports if r is not None]
    if show_summary:
        print(summary(done, elapsed))
    return done


def _lufs(report: Dict[str, Any], key: str) -> str:
    value = (report.get(key) or {}).get("integrated_lufs")
    return "-" if value is None else f"{value:.1f}"


def summary(reports: Sequence[Dict[str, Any]], seconds: Optional[float] = None) -> str:
    """A table of the reports: a line per file (status, loudness before and after in LUFS, clipped samples,
    seconds), then the totals, the warnings and the failures with their messages. A file processed with a
    warning (an input shorter than its header, clipped samples, ...) has the status "warning"."""
    lines = [f"{'file':<32} {'status':<8} {'LUFS in':>8} {'LUFS out':>8} {'clipped':>8} {'seconds':>8}"]
    for r in reports:
        status = ("failed" if r.get("error") else "skipped" if r.get("skipped")
                  else "warning" if r.get("warnings") else "ok")
        name = os.path.basename(r["input"])
        name = name if len(name) <= 32 else "..." + name[-29:]
        seconds_taken = f"{r['seconds']:.2f}" if "seconds" in r else "-"
        lines.append(f"{name:<32} {status:<8} {_lufs(r, 'input_loudness'):>8} {_lufs(r, 'output_loudness'):>8} "
                     f"{r.get('clipped_samples', '-')!s:>8} {seconds_taken:>8}")
    failed = [r for r in reports if r.get("error")]
    skipped = sum(1 for r in reports if r.get("skipped"))
    warned = sum(1 for r in reports if r.get("warnings") and not r.get("error"))
    total = f"{len(reports)} files: {len(reports) - len(failed) - skipped} processed" + \
            (f" ({warned} with warnings)" if warned else "") + f", {skipped} skipped, {len(failed)} failed"
    if seconds is not None:
        total += f", {seconds:.1f} s"
    lines.append(total)
    lines.extend(f"  warning: {r['input']}: {w}" for r in reports if not r.get("error") for w in r.get("warnings") or [])
    lines.extend(f"  failed: {r['input']}: {r['error']}" for r in failed)
    return "\n".join(lines)
