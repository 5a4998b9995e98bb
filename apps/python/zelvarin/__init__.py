"""Zelvarin, the channel strip, for numpy arrays and audio files.

    import numpy as np, zelvarin
    x, rate = zelvarin.read("in.wav")       # float64, shaped (channels, frames)
    strip = zelvarin.Strip(rate, len(x), threshold=-12, ratio="4:1", preamp_model="Tube")
    y = strip(x, rate)                      # or strip.process(x); float32/float64, (frames,) for mono too
    strip.threshold = -20                   # every parameter is an attribute by its key
    zelvarin.write("out.wav", y, rate)
    zelvarin.process_file("in.wav", "out.wav", preset="Gentle Glue", output=-1)

Settings take the names and value forms of ``zelvarin process --set``: a name matches without regard to case,
blanks, hyphens and underscores (``preamp_model``, ``"Preamp Model"``); a value is a number in the parameter's
unit, a number with a unit of its kind (``"2 kHz"``, ``"30 ms"``), a display text (``"Tube"``, ``"4:1"``) or,
for a list, its index. A bad name or value raises :class:`Error` (a ``ValueError``) with the tool's message;
a value outside the range is clamped with a :class:`ZelvarinWarning` (``warnings.simplefilter("error",
zelvarin.ZelvarinWarning)`` turns the warnings into errors). What the tool warns about after a run (an input
shorter than its header, clipped samples, metadata the output cannot take) is a ``ZelvarinWarning`` too.

Nothing here holds a resource past a call (a :class:`Strip` is memory only; files are opened and closed within
:func:`read`, :func:`write` and :func:`process_file`), so there is no context manager to use.

Automation (``automation=`` of :meth:`Strip.process` and :func:`process_file`, ``--automate`` of the tool) maps
parameter names to lanes of (time, value) points, linear between points and held before the first and after
the last. The stream runs in blocks of ``block`` frames counted from its start; each lane's value is set at the
first frame of every block, and the values at time 0 are in force from the first sample.
"""

from __future__ import annotations

import difflib
import inspect
import json
import os
import warnings
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _zelvarin as _core
from ._zelvarin import Error

__all__ = ["Error", "ZelvarinWarning", "Parameter", "parameters", "factory_presets", "Automation", "Strip",
           "process_file", "read", "write", "state_size", "__version__"]

__version__: str = _core.version


class ZelvarinWarning(UserWarning):
    """What the file tool prints as "zelvarin: warning: ...": a clamped setting, an input cut short, ..."""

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
        warnings.warn(message, ZelvarinWarning, stacklevel=3)


def _path(path: Union[str, os.PathLike]) -> str:
    path = os.fspath(path)
    if not isinstance(path, str):
        path = os.fsdecode(path)
    return path


def _samples(x: Any) -> Any:
    # Array-likes as numpy takes them; a message never quotes the samples.
    if isinstance(x, np.ndarray):
        return x
    try:
        return np.asarray(x)
    except (TypeError, ValueError) as e:
        raise TypeError(f"samples must be an array of float32 or float64, not {type(x).__name__}") from e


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
                specs.append((name, _path(lane)))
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

    Every parameter is an attribute by its key (see :data:`parameters`): ``strip.threshold`` reads its value in
    its unit (a list's index), ``strip.threshold = -20`` or ``strip.ratio = "4:1"`` sets it as :meth:`set`
    does. Assigning any other attribute raises ``AttributeError``, so that a misspelt parameter is never
    a silent no-op. A strip is callable as pedalboard's plug-ins are: ``strip(x, sample_rate)``.

    One strip may be used from several threads: its calls take turns (each whole), and none holds the GIL
    while it waits.
    """

    def __init__(self, sample_rate: float, channels: int = 2, *, block: int = 512, **settings: Any):
        object.__setattr__(self, "_strip", _core._Strip(float(sample_rate), int(channels), int(block)))
        if settings:
            self.update(**settings)

    def __getattr__(self, name: str) -> Any:
        # Only for names not found otherwise: the parameters.
        if name in _KEYS:
            return self._strip.get(name)
        raise AttributeError(_no_attribute(name))

    def __setattr__(self, name: str, value: Any) -> None:
        if name in _KEYS:
            self.set(name, value)
        elif isinstance(getattr(type(self), name, None), property):
            object.__setattr__(self, name, value)  # the property says whether it can be set
        else:
            raise AttributeError(_no_attribute(name))

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(_KEYS))

    def __call__(self, x: Any, sample_rate: Optional[float] = None, **kwargs: Any) -> Any:
        """``strip(x, sample_rate)``: :meth:`process`, after checking that the rate is the strip's."""
        if sample_rate is not None and float(sample_rate) != self.sample_rate:
            raise Error(f"the samples are at {float(sample_rate):g} Hz and the strip runs at {self.sample_rate:g} Hz: "
                        "make a Strip for that rate")
        return self.process(x, **kwargs)

    @classmethod
    def from_preset(
        cls, preset: Union[str, os.PathLike], sample_rate: float = 48000, channels: int = 2, *, block: int = 512,
        **settings: Any
    ) -> "Strip":
        """A strip with a factory preset (``"Gentle Glue"``, see :data:`factory_presets`) or a preset file
        (``zelvarin preset save``), then the settings. A file of that name wins over a factory preset."""
        strip = cls(sample_rate, channels, block=block)
        strip._strip.load_preset(_path(preset))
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
        are contiguous are read in place; other array-likes go through ``numpy.asarray``. ``out``: an array
        of the same shape and dtype to write to (may be ``x``; one that overlaps ``x`` otherwise is written from
        a copy of ``x``); by default a new one. ``automation``: lanes (see :class:`Automation`) over the
        stream's time. Returns the output, or (output, meter) with ``meter=True``: the gain-reduction meter
        after every block of ``block`` frames that ends in this call, the value the editor's needle shows: the
        fraction 1 - g by which the compressor's linear gain g lowers the signal (0 no reduction, 0.5 about
        6 dB, 0.9 20 dB), through the needle's ballistics (300 ms to fall by 99 %). The GIL is released while
        processing.
        """
        y, m = self._strip.process(_samples(x), out, _automation(automation), bool(meter))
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
        changed = "".join(f", {p.key}={_shown(p, v)}" for p, v in zip(parameters, self._strip.values())
                          if v != p.default)
        block = f", block={self.block}" if self.block != 512 else ""
        return f"Strip({self.sample_rate:g}, channels={self.channels}{block}{changed})"


_KEYS = frozenset(p.key for p in parameters)


def _shown(p: Parameter, value: float) -> str:
    index = int(value)
    if p.texts and index == value and 0 <= index < len(p.texts):
        return repr(p.texts[index])
    return f"{value:g}" if p.kind == "real" else str(index)


def _no_attribute(name: str) -> str:
    close = difflib.get_close_matches(name, sorted(_KEYS), n=1)
    hint = f"; did you mean '{close[0]}'?" if close else " (see zelvarin.parameters for the parameters' keys)"
    return f"Strip has no parameter or attribute '{name}'{hint}"


def _process_file(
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
    tool's message for anything refused (``loudness`` and ``true_peak`` as ``--loudness`` and ``--true-peak``
    take them: -70 to 0 LUFS, -30 to 3 dBTP); what the tool warns about is a :class:`ZelvarinWarning`. Before
    writing, the temporary files that runs which died (killed, say) left beside the outputs are removed; those of
    a live run never are. The GIL is released while processing."""
    text, messages = _core.process_file(
        _path(input_path), _path(output_path), _pairs(settings), _automation(automation),
        _path(preset) if preset is not None else "", int(block), bool(latency_compensation), format or "",
        _path(report) if report is not None else "", _path(meter_log) if meter_log is not None else "",
        dither, bool(measure_loudness), None if loudness is None else float(loudness), float(true_peak),
    )
    return json.loads(text), list(messages)


def process_file(input_path: Union[str, os.PathLike], output_path: Union[str, os.PathLike], /,
                 **options: Any) -> Dict[str, Any]:
    report, messages = _process_file(input_path, output_path, **options)
    _warn(messages)
    return report


process_file.__doc__ = _process_file.__doc__
process_file.__signature__ = inspect.signature(_process_file).replace(  # type: ignore[attr-defined]
    return_annotation=Dict[str, Any])


def read(path: Union[str, os.PathLike], dtype: str = "float64") -> Tuple[Any, int]:
    """A whole audio file through the tool's reader (libsndfile: WAV, AIFF, FLAC, Ogg, MP3, ...): the samples
    as an array shaped (channels, frames), full scale = 1, as :meth:`Strip.process` takes them, and the rate.
    ``dtype``: ``"float64"`` or ``"float32"``. Raises :class:`Error` with the tool's message."""
    if np.dtype(dtype) not in (np.float32, np.float64):
        raise TypeError(f"dtype is float32 or float64, not {dtype}")
    samples, rate = _core.read(_path(path), np.dtype(dtype) == np.float32)
    return samples, rate


def write(path: Union[str, os.PathLike], samples: Any, sample_rate: int, *, format: Optional[str] = None,
          dither: str = "tpdf") -> None:
    """Writes samples shaped (channels, frames), or (frames,) for mono, as the tool writes its outputs: the
    container from ``format`` (as ``--format``: ``"flac"``, ``"wav:pcm24"``) or else from the name's extension
    (WAV as 32-bit float), under a temporary name renamed over ``path`` when complete (a failure leaves no
    file), integer formats dithered (``dither``: ``"tpdf"``, ``"shaped"`` or ``"none"``). Samples beyond full
    scale in an integer format are clipped with a :class:`ZelvarinWarning`."""
    x = _samples(samples)
    if x.ndim == 1:
        x = x[np.newaxis, :]
    if int(sample_rate) != sample_rate:
        raise Error(f"a rate of {sample_rate} Hz is not a whole number")
    clipped = _core.write(_path(path), x, int(sample_rate), format or "", dither)
    if clipped:
        _warn([f"'{_path(path)}': {clipped} samples clipped; lower the level or write a float format"])
