"""Zelvarin, the channel strip, for numpy arrays and audio files.

    import numpy as np, zelvarin
    strip = zelvarin.Strip(48000, threshold=-12, ratio="4:1", preamp_model="Tube")
    y = strip.process(x)                    # x: float32/float64, (channels, frames) or (frames,) for mono
    zelvarin.process_file("in.wav", "out.wav", preset="Gentle Glue", output=-1)

Settings take the names and value forms of ``zelvarin process --set``: a name matches without regard to case,
blanks, hyphens and underscores (``preamp_model``, ``"Preamp Model"``); a value is a number in the parameter's
unit, a number with a unit of its kind (``"2 kHz"``, ``"30 ms"``), a display text (``"Tube"``, ``"4:1"``) or,
for a list, its index. A bad name or value raises :class:`Error` (a ``ValueError``) with the tool's message;
a value outside the range is clamped with a warning.

Automation (``automation=`` of :meth:`Strip.process` and :func:`process_file`, ``--automate`` of the tool) maps
parameter names to lanes of (time, value) points, linear between points and held before the first and after
the last. The stream runs in blocks of ``block`` frames counted from its start; each lane's value is set at the
first frame of every block, and the values at time 0 are in force from the first sample.
"""

from __future__ import annotations

import json
import os
import warnings
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _zelvarin as _core
from ._zelvarin import Error

__all__ = ["Error", "Parameter", "parameters", "factory_presets", "Automation", "Strip", "process_file", "state_size"]

state_size: int = _core.state_size


@dataclass(frozen=True)
class Parameter:
    """One row of the parameter table: `name` as the tool shows it, `key` as a keyword argument takes it."""

    index: int
    name: str
    key: str
    kind: str  # "real" or "integer" (a switch or a list of texts)
    default: float
    min: float
    max: float
    step: float
    unit: str
    texts: Tuple[str, ...]  # the display texts of a list's values 0, 1, ...


parameters: Tuple[Parameter, ...] = tuple(
    Parameter(**{**p, "texts": tuple(p["texts"])}) for p in _core.parameters()
)
"""The parameter table, in index order."""

factory_presets: Dict[str, str] = dict(_core.factory_presets())
"""The factory presets: name -> what it is for."""


def _text(value: Any) -> str:
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (int, float)) or hasattr(value, "__float__"):
        return repr(float(value)) if not isinstance(value, int) else str(value)
    raise TypeError(f"a setting's value is a number or a text, not {type(value).__name__}")


def _pairs(settings: Mapping[str, Any]) -> List[Tuple[str, str]]:
    return [(name, _text(value)) for name, value in settings.items()]


def _warn(messages: Sequence[str]) -> None:
    for message in messages:
        warnings.warn(message, stacklevel=3)


Time = Union[float, int, str]
Lane = Union[str, os.PathLike, Sequence[Tuple[Time, Any]]]


class Automation:
    """Parameter lanes over time, read once (reuse one across the calls of a stream).

    ``lanes`` maps a parameter name to its points: a sequence of (time, value) pairs, a text
    ``"0:-20,1.5:-10"`` as ``--automate`` takes it, or the path of a ``.csv`` file of ``time,value`` lines.
    A time is seconds (a number, or ``"1.5s"``), milliseconds (``"250ms"``) or samples (``"72000smp"``);
    a value takes the forms of a setting. Points in time order; two at one time make a step.
    """

    def __init__(self, lanes: Mapping[str, Lane]):
        specs = []
        for name, lane in lanes.items():
            if isinstance(lane, (str, os.PathLike)):
                specs.append((name, os.fspath(lane)))
            else:
                specs.append((name, [(_time(t), _text(v)) for t, v in lane]))
        self._lanes = _core._Automation(specs)
        _warn(self._lanes.warnings)

    def __len__(self) -> int:
        return len(self._lanes)


def _time(t: Time) -> str:
    if isinstance(t, str):
        return t
    return repr(float(t))


def _automation(automation: Union[None, Automation, Mapping[str, Lane]]) -> Optional[Any]:
    if automation is None:
        return None
    if not isinstance(automation, Automation):
        automation = Automation(automation)
    return automation._lanes


class Strip:
    """One channel strip: the whole signal chain with its parameters, latency, meter and state.

    ``Strip(sample_rate, channels=2, block=512, **settings)``. Processing streams: the filters' and the
    compressor's state carries from call to call, so any cutting of a signal into calls gives the same output
    as one call. ``block`` is the frames per block in which automation is applied and the meter is read.
    The output is not latency-compensated (it is delayed by :attr:`latency` frames, as a host's is);
    :func:`process_file` compensates.
    """

    def __init__(self, sample_rate: float, channels: int = 2, *, block: int = 512, **settings: Any):
        self._strip = _core._Strip(float(sample_rate), int(channels), int(block))
        if settings:
            self.update(**settings)

    @classmethod
    def from_preset(
        cls, preset: Union[str, os.PathLike], sample_rate: float = 48000, channels: int = 2, *, block: int = 512,
        **settings: Any
    ) -> "Strip":
        """A strip with a factory preset (``"Gentle Glue"``, see :data:`factory_presets`) or a preset file
        (``zelvarin preset save``), then the settings. A file of that name wins over a factory preset."""
        strip = cls(sample_rate, channels, block=block)
        strip._strip.load_preset(os.fspath(preset))
        if settings:
            strip.update(**settings)
        return strip

    def set(self, name: str, value: Any) -> float:
        """Sets one parameter by name and value text (or number); returns the value now in force. Between
        calls the change glides as the engine smooths it; before the first call it is in force from the start."""
        _warn(self._strip.apply([(name, _text(value))]))
        return self.get(name)

    def update(self, **settings: Any) -> None:
        """Sets several parameters, all checked before any is set."""
        _warn(self._strip.apply(_pairs(settings)))

    def get(self, name: str) -> float:
        """A parameter's value in its real unit (a list's index)."""
        return self._strip.get(name)

    @property
    def values(self) -> Dict[str, float]:
        """Every parameter's value by key."""
        return {p.key: v for p, v in zip(parameters, self._strip.values())}

    def process(
        self, x: Any, *, out: Any = None, automation: Union[None, Automation, Mapping[str, Lane]] = None,
        meter: bool = False
    ) -> Any:
        """Processes the next samples of the stream.

        ``x``: a float32 or float64 array shaped (channels, frames), or (frames,) for a mono strip; rows that
        are contiguous are read in place. ``out``: an array of the same shape and dtype to write to (may be
        ``x``); by default a new one. ``automation``: lanes (see :class:`Automation`) over the stream's time.
        Returns the output, or (output, meter) with ``meter=True``: the gain-reduction meter (0 to 1) after
        every block of ``block`` frames that ends in this call. The GIL is released while processing.
        """
        y, m = self._strip.process(x, out, _automation(automation), bool(meter))
        return (y, m) if meter else y

    def reset(self) -> None:
        """Starts a new stream, as a new strip with the current parameters would: filters cleared, smoothers at
        the current values, time back to 0."""
        self._strip.reset()

    @property
    def latency(self) -> int:
        """The latency in frames the last block reported (0, 16, 64 or 80)."""
        return self._strip.latency

    @property
    def state(self) -> bytes:
        """The 196-byte state: the bytes ``zelvarin preset save`` writes for the same settings."""
        return self._strip.state

    @state.setter
    def state(self, data: bytes) -> None:
        self._strip.set_state(bytes(data))

    @property
    def sample_rate(self) -> float:
        return self._strip.sample_rate

    @property
    def channels(self) -> int:
        return self._strip.channels

    @property
    def block(self) -> int:
        return self._strip.block

    @property
    def position(self) -> int:
        """Frames processed since the start of the stream."""
        return self._strip.position

    def __repr__(self) -> str:
        return f"Strip({self.sample_rate:g}, channels={self.channels}, block={self.block})"


def process_file(
    input_path: Union[str, os.PathLike],
    output_path: Union[str, os.PathLike],
    /,
    *,
    preset: Optional[Union[str, os.PathLike]] = None,
    automation: Union[None, Automation, Mapping[str, Lane]] = None,
    block: int = 512,
    latency_compensation: bool = True,
    format: Optional[str] = None,
    report: Optional[Union[str, os.PathLike]] = None,
    meter_log: Optional[Union[str, os.PathLike]] = None,
    dither: str = "tpdf",
    loudness: Optional[float] = None,
    true_peak: float = -1.0,
    measure_loudness: bool = False,
    **settings: Any,
) -> Dict[str, Any]:
    """Processes one audio file as ``zelvarin process IN OUT`` does: latency-compensated, the input's
    metadata kept, every output written under a temporary name and renamed when complete (nothing is left
    behind on failure). The paths are positional, so that ``input=`` and ``output=`` are the gain settings.
    Returns the report (the fields of ``--report``). Raises :class:`Error` with the
    tool's message for anything refused. The GIL is released while processing."""
    text = _core.process_file(
        os.fspath(input_path), os.fspath(output_path), _pairs(settings), _automation(automation),
        os.fspath(preset) if preset is not None else "", int(block), bool(latency_compensation), format or "",
        os.fspath(report) if report is not None else "", os.fspath(meter_log) if meter_log is not None else "",
        dither, bool(measure_loudness), loudness, float(true_peak),
    )
    return json.loads(text)
