import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Union

def process_one(input_path: str, output_path: str, skip_existing: bool = ..., **options: Any) -> Dict[str, Any]: ...
def process_files(
    inputs: Iterable[Union[str, os.PathLike[str]]],
    output_dir: Union[str, os.PathLike[str]],
    client: Any = ...,
    skip_existing: bool = ...,
    *,
    progress: bool = ...,
    show_summary: bool = ...,
    **options: Any,
) -> List[Dict[str, Any]]: ...
def summary(reports: Sequence[Dict[str, Any]], seconds: Optional[float] = ...) -> str: ...
