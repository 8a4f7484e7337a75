#!/usr/bin/python3
"""Peer timings for bench/formula, bench/numerics and bench/fit, run by hand.

    /usr/bin/python3 bench/peers/eval_fit_peers.py [--repeats N]

numexpr on the arrays and expressions of bench/formula (15 and 8 threads),
numpy on one thread, and scipy's curve_fit / least_squares on the data of
bench/numerics (Gaussian + offset) and bench/fit (decay, 10^6 points; three
Gaussians, 2x10^4 points, alone with --only fit3). The
data are made as the benchmarks make them: the same x, the same parameters
and the same noise (std::mt19937_64 and libstdc++'s normal_distribution are
reproduced here), so the figures can be set beside the benchmarks' run in
the same session. No test runs this script.
"""

import argparse
import math
import statistics
import time

import os

import numpy as np
from scipy.optimize import curve_fit, least_squares


# --- std::mt19937_64 and std::normal_distribution<double> (libstdc++) ------

class Mt19937_64:
    N, M = 312, 156
    A = np.uint64(0xB5026F5AA96619E9)
    UPPER = np.uint64(0xFFFFFFFF80000000)
    LOWER = np.uint64(0x7FFFFFFF)

    def __init__(self, seed):
        mt = [seed & 0xFFFFFFFFFFFFFFFF]
        for i in range(1, self.N):
            prev = mt[-1]
            mt.append((6364136223846793005 * (prev ^ (prev >> 62)) + i) & 0xFFFFFFFFFFFFFFFF)
        self.mt = np.array(mt, dtype=np.uint64)

    def _twist(self):
        mt, n, m = self.mt, self.N, self.M
        one = np.uint64(1)

        def mix(i0, i1, src):
            y = (mt[i0:i1] & self.UPPER) | (mt[i0 + 1:i1 + 1] & self.LOWER)
            return src ^ (y >> one) ^ np.where((y & one) != 0, self.A, np.uint64(0))

        mt[0:n - m] = mix(0, n - m, mt[m:n])
        mt[n - m:n - 1] = mix(n - m, n - 1, mt[0:m - 1])
        y = (mt[n - 1] & self.UPPER) | (mt[0] & self.LOWER)
        mt[n - 1] = mt[m - 1] ^ (y >> one) ^ (self.A if int(y) & 1 else np.uint64(0))

    def block(self):
        self._twist()
        y = self.mt.copy()
        y ^= (y >> np.uint64(29)) & np.uint64(0x5555555555555555)
        y ^= (y << np.uint64(17)) & np.uint64(0x71D67FFFEDA60000)
        y ^= (y << np.uint64(37)) & np.uint64(0xFFF7EEE000000000)
        y ^= y >> np.uint64(43)
        return y

    def canonical(self, count):
        """generate_canonical<double, 53>: one 64-bit draw divided by 2^64."""
        blocks = []
        have = 0
        while have < count:
            blocks.append(self.block())
            have += self.N
        u = np.concatenate(blocks)
        return u, (u.astype(np.float64) / 18446744073709551616.0)


def normal_draws(seed, count, mean=0.0, stddev=1.0):
    """The values std::normal_distribution (the polar method) gives."""
    gen = Mt19937_64(seed)
    out = []
    pool = []
    pos = 0
    while len(out) < count:
        if pos + 2 > len(pool):
            _, more = gen.canonical(2 * (count - len(out)) + 1000)
            pool = list(pool[pos:]) + more.tolist()
            pos = 0
        x = 2.0 * pool[pos] - 1.0
        y = 2.0 * pool[pos + 1] - 1.0
        pos += 2
        r2 = x * x + y * y
        if r2 > 1.0 or r2 == 0.0:
            continue
        mult = math.sqrt(-2.0 * math.log(r2) / r2)
        out.append(y * mult)
        out.append(x * mult)
    return np.array(out[:count]) * stddev + mean


# --- timing ---------------------------------------------------------------

def median_time(fn, repeats, min_time=0.2):
    """Median over `repeats` samples of the mean time of enough calls to last min_time."""
    fn()
    t0 = time.perf_counter()
    fn()
    once = max(time.perf_counter() - t0, 1e-7)
    calls = max(1, int(min_time / once))
    samples = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        samples.append((time.perf_counter() - t0) / calls)
    return statistics.median(samples)


def show(name, seconds, note=""):
    if seconds >= 0.1:
        text = f"{seconds:8.3f} s "
    elif seconds >= 1e-4:
        text = f"{seconds * 1e3:8.3f} ms"
    else:
        text = f"{seconds * 1e6:8.3f} us"
    print(f"{name:<58} {text} {note}")


# --- bench/formula ----------------------------------------------------------

# gen_gauss(3)'s body, and the same with its scalar factors worked out once
# beforehand (numexpr would otherwise carry them through every block).
GAUSS3 = ("a*exp(-(4*log(2)/w**2)*(x-p)**2)"
          "+a1*exp(-(4*log(2)/w1**2)*(x-p1)**2)"
          "+a2*exp(-(4*log(2)/w2**2)*(x-p2)**2)+c")
GAUSS3_HOISTED = "a*exp(k*(x-p)**2)+a1*exp(k1*(x-p1)**2)+a2*exp(k2*(x-p2)**2)+c"
SINE = "a*sin(b*x+c)+d"


def formula_peers(repeats):
    import numexpr as ne

    n = 1_000_000
    x = -10.0 + 20.0 * np.arange(n, dtype=np.float64) / (n - 1)
    out = np.empty_like(x)
    p = [1.0, 1.5, -3.0, 2.0, 0.7, 0.0, 0.5, 2.5, 4.0, 0.1]
    gauss = dict(x=x, a=p[0], w=p[1], p=p[2], a1=p[3], w1=p[4], p1=p[5],
                 a2=p[6], w2=p[7], p2=p[8], c=p[9])
    k = 4.0 * math.log(2.0)
    hoisted = dict(gauss, k=-(k / p[1] ** 2), k1=-(k / p[4] ** 2), k2=-(k / p[7] ** 2))
    sine = dict(x=x, a=1.2, b=0.8, c=0.3, d=0.5)
    print(f"formula evaluation, {n} points")
    for threads in (15, 8, 1):
        ne.set_num_threads(threads)
        for name, expr, env in (("3 Gaussians", GAUSS3, gauss),
                                ("3 Gaussians, scalars worked out", GAUSS3_HOISTED, hoisted),
                                ("a*sin(b*x+c)+d", SINE, sine)):
            t = median_time(lambda: ne.evaluate(expr, local_dict=env, out=out), repeats)
            show(f"  numexpr {threads:2d} threads, {name}", t, f"{t / n * 1e9:6.2f} ns/point")

    def np_gauss():
        return (p[0] * np.exp(-k * (x - p[2]) ** 2 / p[1] ** 2)
                + p[3] * np.exp(-k * (x - p[5]) ** 2 / p[4] ** 2)
                + p[6] * np.exp(-k * (x - p[8]) ** 2 / p[7] ** 2) + p[9])

    def np_sine():
        return 1.2 * np.sin(0.8 * x + 0.3) + 0.5

    for name, fn in (("3 Gaussians", np_gauss), ("a*sin(b*x+c)+d", np_sine)):
        t = median_time(fn, repeats)
        show(f"  numpy (one thread), {name}", t, f"{t / n * 1e9:6.2f} ns/point")
    # A plain copy of the same arrays: x read, out written.
    t = median_time(lambda: np.copyto(out, x), repeats)
    show("  numpy copy x -> out (16 MB moved)", t, f"{16e6 / t / 1e9:6.1f} GB/s")
    x100 = x[:100].copy()
    env100 = dict(gauss, x=x100)
    out100 = np.empty_like(x100)
    ne.set_num_threads(15)
    t = median_time(lambda: ne.evaluate(GAUSS3, local_dict=env100, out=out100), repeats)
    show("  numexpr, 3 Gaussians, 100 points", t)


# --- bench/numerics: Gaussian + offset -------------------------------------

def gaussian(x, a, b, c, d):
    z = (x - b) / c
    return a * np.exp(-0.5 * z * z) + d


def gaussian_problem(n):
    x = -10.0 + 20.0 * np.arange(n, dtype=np.float64) / (n - 1)
    y = gaussian(x, 5.0, 1.0, 2.0, 0.5) + normal_draws(20261221, n, 0.0, 0.1)
    return x, y


def fit_peers(repeats):
    start = [4.0, 0.5, 2.6, 0.3]
    lo = [0.0, -5.0, 0.1, -np.inf]
    hi = [10.0, 5.0, 10.0, np.inf]
    print("Gaussian + offset (bench/numerics)")
    for n in (1000, 100_000, 1_000_000):
        x, y = gaussian_problem(n)
        reps = repeats if n < 1_000_000 else max(3, repeats)
        t = median_time(lambda: curve_fit(gaussian, x, y, p0=start), reps, 0.5)
        show(f"  curve_fit defaults (lm), n = {n}", t)
        t = median_time(lambda: curve_fit(gaussian, x, y, p0=start, method="trf", bounds=(lo, hi)), reps, 0.5)
        show(f"  curve_fit method='trf' with the bounds, n = {n}", t)
        t = median_time(lambda: least_squares(lambda p: gaussian(x, *p) - y, start, method="trf",
                                              bounds=(lo, hi)), reps, 0.5)
        show(f"  least_squares method='trf' with the bounds, n = {n}", t)

    # bench/fit decay_1e6: the weighted and the unweighted solve.
    n = 1_000_000
    x = 0.0 + 10.0 * np.arange(n, dtype=np.float64) / (n - 1)
    y = 4.0 * np.exp(-0.7 * x)
    sigma = 0.02 + 0.01 * np.abs(y)
    y = y + sigma * normal_draws(20261221, n)

    def decay(x, a, b):
        return a * np.exp(-b * x)

    def both():
        curve_fit(decay, x, y, p0=[1.0, 1.0], sigma=sigma)
        curve_fit(decay, x, y, p0=[1.0, 1.0])

    print("a*exp(-b*x), 10^6 points (bench/fit solver_only)")
    show("  curve_fit weighted + unweighted", median_time(both, max(3, repeats), 0.5))
    three_gaussian_peers(repeats)


# --- bench/fit three_gaussians_2e4 ------------------------------------------

def three_gaussians(x, a1, b1, c1, a2, b2, c2, a3, b3, c3, d):
    return (a1 * np.exp(-(x - b1) ** 2 / (2 * c1 ** 2)) + a2 * np.exp(-(x - b2) ** 2 / (2 * c2 ** 2))
            + a3 * np.exp(-(x - b3) ** 2 / (2 * c3 ** 2)) + d)


def three_gaussian_problem():
    """The data of bench/fit's three_gaussians_2e4: the model at the true
    parameters, then noise of sigma = 0.02 + 0.01 |y|."""
    n = 20000
    x = -5.0 + 10.0 * np.arange(n, dtype=np.float64) / (n - 1)
    y = three_gaussians(x, 3.0, -2.0, 0.5, 5.0, 0.0, 0.8, 2.0, 2.5, 0.4, 0.3)
    sigma = 0.02 + 0.01 * np.abs(y)
    return x, y + sigma * normal_draws(20261221, n), sigma


def three_gaussian_peers(repeats):
    x, y, sigma = three_gaussian_problem()
    start = [2.5, -1.8, 0.6, 4.5, 0.2, 0.7, 2.2, 2.4, 0.5, 0.0]

    def both():
        curve_fit(three_gaussians, x, y, p0=start, sigma=sigma)
        curve_fit(three_gaussians, x, y, p0=start)

    print("3 Gaussians (10 parameters), 2x10^4 points (bench/fit whole_run / solver_only)")
    show("  curve_fit weighted + unweighted", median_time(both, max(5, repeats), 0.5))
    popt, _ = curve_fit(three_gaussians, x, y, p0=start, sigma=sigma)
    print("  weighted parameters " + " ".join(f"{v:.12g}" for v in popt))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--only", choices=["formula", "fit", "fit3"], default=None)
    args = parser.parse_args()
    print(f"numpy {np.__version__}, cores {os.cpu_count()}")
    if args.only in (None, "formula"):
        formula_peers(args.repeats)
    if args.only in (None, "fit"):
        fit_peers(args.repeats)
    if args.only == "fit3":
        three_gaussian_peers(args.repeats)


if __name__ == "__main__":
    main()
