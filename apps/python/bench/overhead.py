"""The package's overhead over the core: 10 minutes of stereo through Strip.process, in one call and in calls
of one block (as a streaming caller makes them), against the same engine driven from C++ alone.

    python3 apps/python/bench/overhead.py [--minutes 10] [--block 512] [--repeat 3]

Prints seconds and the ratios; the target is within 5 % (a ratio of 1.05 or less) for one call.
"""
import argparse
import time

import numpy as np
import zelvarin


def best(repeat, *runs):
    # Interleaved, so that a load that comes and goes on the machine falls on every case alike.
    times = [[run() for run in runs] for _ in range(repeat)]
    return [min(t[i] for t in times) for i in range(len(runs))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--block", type=int, default=512)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--chunk", type=int, default=4096, help="frames per call of the streaming case")
    args = parser.parse_args()

    rate = 48000
    frames = int(args.minutes * 60 * rate)
    rng = np.random.default_rng(1)
    x = (0.25 * rng.standard_normal((2, frames))).astype(np.float32)
    settings = {"threshold": -14, "ratio": "4:1", "preamp_model": "Tube"}
    out = np.empty_like(x)

    def engine():
        return zelvarin.Strip(rate, block=args.block, **settings)._strip._engine_seconds(x)

    def one_call():
        strip = zelvarin.Strip(rate, block=args.block, **settings)
        start = time.perf_counter()
        strip.process(x, out=out)
        return time.perf_counter() - start

    def streaming():
        strip = zelvarin.Strip(rate, block=args.block, **settings)
        start = time.perf_counter()
        for i in range(0, frames, args.chunk):
            strip.process(x[:, i : i + args.chunk], out=out[:, i : i + args.chunk])
        return time.perf_counter() - start

    core, whole, chunked = best(args.repeat, engine, one_call, streaming)
    audio = frames / rate
    print(f"{args.minutes:g} min of stereo at {rate} Hz, blocks of {args.block}, best of {args.repeat}")
    print(f"  engine from C++      {core:7.3f} s  ({audio / core:6.1f}x real time)")
    print(f"  Strip.process once   {whole:7.3f} s  ratio {whole / core:.3f}")
    print(f"  Strip.process x{args.chunk:<5} {chunked:7.3f} s  ratio {chunked / core:.3f}")


if __name__ == "__main__":
    main()
