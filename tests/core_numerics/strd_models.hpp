/*
 * Maps a problem name to a callable that evaluates that problem's curve at a whole array of x
 * values. Each table entry is a scalar formula in one x and the parameters b, and pointwise wraps
 * it into the array form that ModelFunction holds. A caller looks up a name in strd_models(), then
 * passes x, b and an output buffer. Parameters are zero-based, so b[0] is the first one.
 */
#pragma once
// The models of the NIST StRD single-predictor nonlinear regression problems.

#include <cmath>
#include <map>
#include <string>

#include "core/model/types.hpp"

namespace pravix::test {

// Keeps its own copy of f in the returned closure, so the formula may be a temporary, as it is for
// every table entry.
template <class F>
ModelFunction pointwise(F f) {
    return [f](std::span<const double> x, std::span<const double> b, std::span<double> out) {
        // The length of x alone drives the loop: out needs at least that many elements, and an
        // empty x writes nothing. The length of b is not checked either, so it must cover the
        // highest index the formula reads, such as b[8] for ENSO.
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = f(x[i], b);
        }
    };
}

inline const std::map<std::string, ModelFunction>& strd_models() {
    using B = std::span<const double>;
    // Static storage lets the captureless lambdas below use pi; an automatic variable would have
    // to be captured.
    static const double pi = 3.141592653589793238462643383279;
    // Built once, on the first call. Trial parameters can leave a formula's domain: in Bennett5, a
    // negative b[1] + x with a non-integer exponent makes std::pow return NaN, which goes to out
    // unchanged.
    static const std::map<std::string, ModelFunction> models = {
        {"Misra1a", pointwise([](double x, B b) { return b[0] * (1 - std::exp(-b[1] * x)); })},
        {"Chwirut1", pointwise([](double x, B b) { return std::exp(-b[0] * x) / (b[1] + b[2] * x); })},
        {"Chwirut2", pointwise([](double x, B b) { return std::exp(-b[0] * x) / (b[1] + b[2] * x); })},
        {"Lanczos1", pointwise([](double x, B b) {
             // Swapping two amplitude and rate pairs, say b[0], b[1] with b[2], b[3], gives the
             // same curve, so different parameter vectors can fit equally well.
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
         })},
        {"Lanczos2", pointwise([](double x, B b) {
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
         })},
        {"Lanczos3", pointwise([](double x, B b) {
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-b[3] * x) + b[4] * std::exp(-b[5] * x);
         })},
        {"Gauss1", pointwise([](double x, B b) {
             // The widths b[4] and b[7] are squared, so their sign has no effect. At x = b[3] +
             // b[4] the first peak has dropped to exp(-1), about 0.37 of b[2].
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-std::pow(x - b[3], 2) / (b[4] * b[4])) +
                    b[5] * std::exp(-std::pow(x - b[6], 2) / (b[7] * b[7]));
         })},
        {"Gauss2", pointwise([](double x, B b) {
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-std::pow(x - b[3], 2) / (b[4] * b[4])) +
                    b[5] * std::exp(-std::pow(x - b[6], 2) / (b[7] * b[7]));
         })},
        {"Gauss3", pointwise([](double x, B b) {
             return b[0] * std::exp(-b[1] * x) + b[2] * std::exp(-std::pow(x - b[3], 2) / (b[4] * b[4])) +
                    b[5] * std::exp(-std::pow(x - b[6], 2) / (b[7] * b[7]));
         })},
        {"DanWood", pointwise([](double x, B b) { return b[0] * std::pow(x, b[1]); })},
        {"Misra1b", pointwise([](double x, B b) { return b[0] * (1 - std::pow(1 + b[1] * x / 2, -2)); })},
        {"Kirby2", pointwise([](double x, B b) {
             // The constant 1 in the denominator fixes the common scale of both polynomials. With
             // b = {1, 2, 3, 4, 5} and x = 1 the result is 6 / 10 = 0.6.
             return (b[0] + b[1] * x + b[2] * x * x) / (1 + b[3] * x + b[4] * x * x);
         })},
        {"Hahn1", pointwise([](double x, B b) {
             return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
                    (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
         })},
        {"MGH17", pointwise([](double x, B b) {
             // Amplitudes come before rates here: b[1] goes with b[3] and b[2] with b[4], unlike
             // the adjacent pairs in the Lanczos models.
             return b[0] + b[1] * std::exp(-x * b[3]) + b[2] * std::exp(-x * b[4]);
         })},
        {"Misra1c", pointwise([](double x, B b) { return b[0] * (1 - std::pow(1 + 2 * b[1] * x, -0.5)); })},
        {"Misra1d", pointwise([](double x, B b) { return b[0] * b[1] * x / (1 + b[1] * x); })},
        {"Roszman1",
         pointwise([](double x, B b) { return b[0] - b[1] * x - std::atan(b[2] / (x - b[3])) / pi; })},
        {"ENSO", pointwise([](double x, B b) {
             // One cycle has a fixed period of 12, while b[3] and b[6] are fitted periods and must
             // not be zero. At x = 3 the fixed cycle's angle is pi / 2, so it adds about b[2].
             return b[0] + b[1] * std::cos(2 * pi * x / 12) + b[2] * std::sin(2 * pi * x / 12) +
                    b[4] * std::cos(2 * pi * x / b[3]) + b[5] * std::sin(2 * pi * x / b[3]) +
                    b[7] * std::cos(2 * pi * x / b[6]) + b[8] * std::sin(2 * pi * x / b[6]);
         })},
        {"MGH09",
         pointwise([](double x, B b) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); })},
        {"Thurber", pointwise([](double x, B b) {
             return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) /
                    (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
         })},
        {"BoxBOD", pointwise([](double x, B b) { return b[0] * (1 - std::exp(-b[1] * x)); })},
        {"Rat42", pointwise([](double x, B b) { return b[0] / (1 + std::exp(b[1] - b[2] * x)); })},
        {"MGH10", pointwise([](double x, B b) { return b[0] * std::exp(b[1] / (x + b[2])); })},
        {"Eckerle4", pointwise([](double x, B b) {
             // Unlike in the Gauss models, the sign of b[1] matters, because it also divides the
             // amplitude; the peak value at x = b[2] is b[0] / b[1].
             return (b[0] / b[1]) * std::exp(-0.5 * std::pow((x - b[2]) / b[1], 2));
         })},
        {"Rat43",
         pointwise([](double x, B b) { return b[0] / std::pow(1 + std::exp(b[1] - b[2] * x), 1 / b[3]); })},
        {"Bennett5", pointwise([](double x, B b) { return b[0] * std::pow(b[1] + x, -1 / b[2]); })},
    };
    return models;
}

}  // namespace pravix::test
