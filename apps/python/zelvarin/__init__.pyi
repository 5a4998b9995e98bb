# Type stubs of the zelvarin package (see __init__.py for the documentation).
import os
from dataclasses import dataclass
from typing import Any, Dict, Literal, Mapping, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

class Error(ValueError): ...
class ZelvarinWarning(UserWarning): ...

@dataclass(frozen=True)
class Parameter:
    index: int
    name: str
    key: str
    kind: str
    default: float
    min: float
    max: float
    step: float
    unit: str
    texts: Tuple[str, ...]

parameters: Tuple[Parameter, ...]
factory_presets: Dict[str, str]
state_size: int

Value = Union[float, int, bool, str]
Time = Union[float, int, str]
Lane = Union[str, os.PathLike[str], Sequence[Tuple[Time, Value]]]
Samples = Union[npt.NDArray[np.float32], npt.NDArray[np.float64]]

class Automation:
    def __init__(self, lanes: Mapping[str, Lane]) -> None: ...
    def __len__(self) -> int: ...

class Strip:
    def __init__(self, sample_rate: float, channels: int = ..., *, block: int = ..., **settings: Value) -> None: ...
    @classmethod
    def from_preset(
        cls, preset: Union[str, os.PathLike[str]], sample_rate: float = ..., channels: int = ..., *, block: int = ...,
        **settings: Value
    ) -> Strip: ...
    def set(self, name: str, value: Value) -> float: ...
    def update(self, **settings: Value) -> None: ...
    def get(self, name: str) -> float: ...
    @property
    def values(self) -> Dict[str, float]: ...
    @overload
    def process(
        self, x: Samples, *, out: Optional[Samples] = ...,
        automation: Union[None, Automation, Mapping[str, Lane]] = ..., meter: Literal[False] = ...
    ) -> Samples: ...
    @overload
    def process(
        self, x: Samples, *, out: Optional[Samples] = ...,
        automation: Union[None, Automation, Mapping[str, Lane]] = ..., meter: Literal[True]
    ) -> Tuple[Samples, npt.NDArray[np.float64]]: ...
    def __call__(self, x: Samples, sample_rate: Optional[float] = ..., **kwargs: Any) -> Any: ...
    # The parameters by key: read as their value (a list's index), set from any value a setting takes.
    input: float
    output: float
    highpass_filter: float
    low_boost: float
    low_atten: float
    low_frequency: float
    mid_gain: float
    mid_frequency: float
    high_gain: float
    high_frequency: float
    high_atten: float
    high_atten_frequency: float
    threshold: float
    compressor_mix: float
    attack: float
    release: float
    ratio: float
    eq_bypass: float
    compressor_bypass: float
    preamp_model: float
    compressor_model: float
    oversampling: float
    def reset(self) -> None: ...
    @property
    def latency(self) -> int: ...
    @property
    def state(self) -> bytes: ...
    @state.setter
    def state(self, data: bytes) -> None: ...
    @property
    def sample_rate(self) -> float: ...
    @property
    def channels(self) -> int: ...
    @property
    def block(self) -> int: ...
    @property
    def position(self) -> int: ...

def process_file(
    input_path: Union[str, os.PathLike[str]],
    output_path: Union[str, os.PathLike[str]],
    /,
    *,
    preset: Optional[Union[str, os.PathLike[str]]] = ...,
    automation: Union[None, Automation, Mapping[str, Lane]] = ...,
    block: int = ...,
    latency_compensation: bool = ...,
    format: Optional[str] = ...,
    report: Optional[Union[str, os.PathLike[str]]] = ...,
    meter_log: Optional[Union[str, os.PathLike[str]]] = ...,
    dither: str = ...,
    loudness: Optional[float] = ...,
    true_peak: float = ...,
    measure_loudness: bool = ...,
    **settings: Value,
) -> Dict[str, Any]: ...
def read(path: Union[str, os.PathLike[str]], dtype: str = ...) -> Tuple[Samples, int]: ...
def write(
    path: Union[str, os.PathLike[str]], samples: Any, sample_rate: int, *, format: Optional[str] = ..., dither: str = ...
) -> None: ...
