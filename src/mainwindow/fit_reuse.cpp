/*
 * Builds a comparable key of what a fit run reads, and packs a finished run so that it can be
 * painted again without solving. fit_run_inputs probes the model first, then adds array digests,
 * length-marked texts and the bits of numbers, always in the same order. The caller compares that
 * key with the one stored in the last outcome. On a match it puts the stored flag and record back
 * on the line; otherwise it runs the engine and passes the result to keep_outcome, together with
 * the line the run has written to.
 */
#include "mainwindow/fit_reuse.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/numerics/parallel_chunks.hpp"

namespace pravix {

namespace {

// Each step can be undone (a shift-xor, or a multiplication by an odd number modulo 2^64), so two
// different inputs never give the same output.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Two 64-bit digests of the bits of p[0, n): four lanes of multiply-rotate,
// each fed every fourth word, folded at the end.
std::array<std::uint64_t, 2> digest_words(const double* p, std::size_t n) {
    // Multiplication carries differences only towards the high bits; the rotation brings them back
    // down for the next round. The four lanes do not depend on each other until the end.
    constexpr std::uint64_t k = 0x9e3779b97f4a7c15ULL;
    std::array<std::uint64_t, 4> lane{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL,
                                      0x082efa98ec4e6c89ULL};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            lane[j] = std::rotl((lane[j] ^ std::bit_cast<std::uint64_t>(p[i + j])) * k, 29);
        }
    }
    // The up to three words left over continue in lane order: with n = 10, words 8 and 9 go to
    // lanes 0 and 1.
    for (; i < n; ++i) {
        lane[i % 4] = std::rotl((lane[i % 4] ^ std::bit_cast<std::uint64_t>(p[i])) * k, 29);
    }
    // The length is mixed in here. Lane 1 reaches only the first digest and lane 3 only the
    // second, so the pair has to be compared as a whole.
    const std::uint64_t h1 = mix(mix(lane[0] ^ n) ^ lane[1]);
    const std::uint64_t h2 = mix(mix(lane[2] + n) ^ lane[3]);
    return {mix(h1 ^ lane[2]), mix(h2 ^ lane[0])};
}

// Size and two 64-bit digests of the bits of `a`: the digests of blocks of
// it, worked out on the pool's threads, folded in order.
std::array<std::uint64_t, 3> digest(const Array* a) {
    // No real array has this size, so an absent array differs from an empty one.
    if (a == nullptr) {
        return {~std::uint64_t{0}, 0, 0};
    }
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    const std::size_t n = a->size();
    // Rounded up, with at least one block so that an empty array is digested too. 100000 values
    // make two blocks, of 65536 and 34464.
    const std::size_t blocks = std::max<std::size_t>(1, (n + kBlock - 1) / kBlock);
    std::vector<std::array<std::uint64_t, 2>> parts(blocks);
    const auto work = [&](std::size_t b) {
        // Each call writes only its own element of parts, so the threads need no lock. The inner
        // min keeps the unsigned subtraction from wrapping below zero.
        const std::size_t first = b * kBlock;
        parts[b] = digest_words(a->data() + first, std::min(n - std::min(n, first), kBlock));
    };
    if (blocks == 1) {
        work(0);
    } else {
        numerics::parallel_chunks(blocks, work);
    }
    std::uint64_t h1 = mix(n);
    std::uint64_t h2 = mix(~n);
    // Folding by block number makes the result independent of which thread finishes first. The
    // block size shapes the digest, so digests compare only when made with the same one.
    for (const auto& [p1, p2] : parts) {
        h1 = mix(h1 ^ p1);
        h2 = mix(h2 + p2);
    }
    return {static_cast<std::uint64_t>(n), h1, h2};
}

std::array<std::uint64_t, 3> digest(const OptArray& a) {
    return digest(a ? &*a : nullptr);
}

// The length in front keeps neighbouring texts apart: "ab" and "c" give "2:ab1:c", but "a" and
// "bc" give "1:a2:bc".
void add_text(std::string& out, const std::string& s) {
    out += std::to_string(s.size());
    out += ':';
    out += s;
}

// Doubles compared by their bits, so NaN matches NaN.
void add_number(std::vector<std::uint64_t>& out, double v) {
    // The bits of 0.0 and -0.0 differ, which costs at most a new run.
    out.push_back(std::bit_cast<std::uint64_t>(v));
}

// The bits of what a model gives at a few of the run's x values for its
// start values and for other values: a model swapped under the same name
// shows here.
void add_model_values(std::vector<std::uint64_t>& out, const FitRequest& request,
                      const fit::FitOptions& options) {
    const Array& data = *request.xydata.x;
    Array x;
    constexpr std::size_t kProbes = 16;
    for (std::size_t i = 0; i < kProbes && !data.empty(); ++i) {
        // Multiplying before the integer division spreads the probes from the first point to the
        // last. With 31 values they are 0, 2, 4 and so on to 30; with one value, all are point 0.
        x.push_back(data[i * (data.size() - 1) / (kProbes - 1)]);
    }
    // One fixed x means the model is evaluated even when the data is empty.
    x.push_back(0.5);
    std::array<std::vector<Number>, 2> plain;
    std::array<Array, 2> params;
    for (const Number& c : request.coefficients) {
        const double v = std::holds_alternative<double>(c) ? std::get<double>(c)
                                                           : static_cast<double>(std::get<std::int64_t>(c));
        plain[0].push_back(c);
        // The second set moves the start values: 2 becomes 2.875 and 0 becomes 0.375, so a term
        // hidden by a zero factor can show.
        plain[1].push_back(Number{1.25 * v + 0.375});
        params[0].push_back(v);
        params[1].push_back(1.25 * v + 0.375);
    }
    Array values(x.size());
    for (std::size_t k = 0; k < 2; ++k) {
        for (const ModelFunction* f : {&request.function, &request.odr_function}) {
            // The mark records whether the function exists, so a missing one is not confused with
            // one that gave values.
            out.push_back(static_cast<bool>(*f) ? 1 : 0);
            if (*f) {
                (*f)(x, params[k], values);
                for (const double v : values) {
                    add_number(out, v);
                }
            }
        }
        if (options.plain_function) {
            options.plain_function(x, plain[k], values);
            for (const double v : values) {
                add_number(out, v);
            }
        }
    }
}

}  // namespace

// Any further input that the engine comes to read must be added here as well, or a changed value
// would go unnoticed and an old outcome would be shown.
std::optional<FitRunInputs> fit_run_inputs(const FitRequest& request, const fit::FitOptions& options,
                                           const std::array<const FitData*, 2>& lines,
                                           const std::string& model_source) {
    FitRunInputs in;
    try {
        add_model_values(in.numbers, request, options);
    } catch (...) {
        return std::nullopt;  // a model that fails here is left to the engine to report
    }
    const FitData& line = *lines[request.line_index == 1 ? 1 : 0];
    for (const OptArray* a : {&line.exx, &lines[0]->exx}) {
        in.arrays.push_back(digest(*a));
    }
    in.arrays.push_back(digest(request.xydata.x.get()));
    in.arrays.push_back(digest(request.xydata.y.get()));
    in.arrays.push_back(digest(request.yerror.get()));
    in.arrays.push_back(digest(request.xerror.get()));
    in.arrays.push_back(digest(request.bounds ? &request.bounds->lower : nullptr));
    in.arrays.push_back(digest(request.bounds ? &request.bounds->upper : nullptr));

    add_text(in.texts, model_source);
    add_text(in.texts, request.function_name);
    add_text(in.texts, request.info);
    add_text(in.texts, request.prediction_text);
    add_text(in.texts, options.unwtd_label);
    add_text(in.texts, options.custom_function);
    // The letters vary in number, so they come last, after a fixed number of texts.
    for (const std::string& l : request.letters) {
        add_text(in.texts, l);
    }

    for (const Number& c : request.coefficients) {
        // The tag keeps the integer 2 apart from the double 2.0, which the model may treat
        // differently.
        if (const auto* i = std::get_if<std::int64_t>(&c)) {
            in.numbers.push_back(0);
            in.numbers.push_back(static_cast<std::uint64_t>(*i));
        } else {
            in.numbers.push_back(1);
            add_number(in.numbers, std::get<double>(c));
        }
    }
    for (const std::int64_t i : {request.line_index, request.low_limit, request.high_limit, request.fit_type,
                                 request.sigma_mode_index}) {
        in.numbers.push_back(static_cast<std::uint64_t>(i));
    }
    for (const bool b : {request.trial_mode, request.y_weighted, request.x_weighted, request.compare_enabled,
                         request.custom_function_enabled, request.xerror_enabled, request.scalefit,
                         request.show_prediction_bounds, request.show_functional_bounds, line.trial,
                         lines[1]->x.has_value(), static_cast<bool>(options.plain_function)}) {
        in.numbers.push_back(b ? 1 : 0);
    }
    for (const bool b : line.errs_bounds) {
        in.numbers.push_back(b ? 1 : 0);
    }
    add_number(in.numbers, request.left_margin);
    add_number(in.numbers, request.right_margin);
    add_number(in.numbers, options.line_width);
    return in;
}

// Call this after the run, because the flag and record are copied from the line as the fit left
// it. Without inputs the outcome can still be painted, but is not reused.
FitRunOutcome keep_outcome(std::optional<FitRunInputs> inputs, FitResult result, const FitData& line) {
    FitRunOutcome out;
    out.inputs = std::move(inputs);
    const auto take = [](OptArray& a) -> plot::SharedArray {
        if (!a) {
            return nullptr;
        }
        plot::SharedArray shared = plot::share(std::move(*a));
        // A moved-from optional still counts as holding a value; the reset makes the result say
        // plainly that it has no curve.
        a.reset();
        return shared;
    };
    out.fit_x = take(result.fit_x);
    out.fit_y = take(result.fit_y);
    out.resid_x = take(result.resid_x);
    out.resid_y = take(result.resid_y);
    // Moved last, once the four curves have been taken out of it.
    out.result = std::move(result);
    out.fitted_flag = line.fitted_flag;
    out.fit_record = line.fit_record;
    return out;
}

}  // namespace pravix
