/*
 * Turns a flat description of a fit into a finished engine run that a test can inspect. A test
 * fills a Spec, builds its models from a typed formula or a C++ callable, and hands it to FitRun,
 * which packs the request, supplies the plain model and constructs the engine. The engine works on
 * the two line records kept beside it, so a test reads both the result and the changed lines from
 * one object. The log capture must be alive before the run whose records it is to hold.
 */
#pragma once
// Requests, lines and log capture for the fit engine's tests.

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fit/fit.hpp"
#include "core/formula/model.hpp"
#include "core/log/log.hpp"
#include "core/model/fit_records.hpp"

namespace pravix::fit::fit_test {

// A typed formula as both model forms, built by the formula module.
struct FormulaModels {
    ModelFunction function;
    ModelFunction odr_function;
    PlainModelFunction plain;
};

// The ordinary model is asked for two functions, the normal and the plain one, while the
// orthogonal form is built separately from the same text.
inline FormulaModels formula_models(const std::string& expr, const std::vector<std::string>& letters) {
    auto ordinary = formula::build_function_model(expr, letters).first;
    auto odr = formula::build_odr_model(expr, letters).first;
    return {ordinary.function(), odr.odr_function(), ordinary.plain_function()};
}

// An ordinary-form model written in C++ and its orthogonal-distance form.
template <class F>
FormulaModels lambda_models(F f) {
    // The callable is captured by value, so the stored functions stay usable after the argument is
    // gone. The output span must hold at least as many elements as x.
    ModelFunction ordinary = [f](std::span<const double> x, std::span<const double> p,
                                 std::span<double> out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = f(x[i], p);
        }
    };
    ModelFunction odr = [f](std::span<const double> x, std::span<const double> beta, std::span<double> out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = f(x[i], beta);
        }
    };
    // The plain function stays empty here, so a run has one only if the test passes it in the
    // options.
    return {ordinary, odr, {}};
}

// Every input of a request, with the values of an ordinary unweighted
// Levenberg-Marquardt fit of Line 1 over all points.
struct Spec {
    Array x, y;
    std::string function_name = "a*x+b";
    FormulaModels models;
    OptArray yerror, xerror;
    std::vector<std::string> letters{"a", "b"};
    // These are integers on purpose: a coefficient keeps its integer or floating kind, which shows
    // in the report text, where 1 and 2.0 print differently.
    std::vector<Number> coefficients{std::int64_t{1}, std::int64_t{1}};
    std::string info;
    OptBounds bounds;
    std::int64_t line_index = 0;
    std::int64_t low_limit = 0;
    std::int64_t high_limit = -1;  // -1: all points
    std::int64_t fit_type = FIT_TYPE_LM;
    bool trial_mode = false;
    std::int64_t sigma_mode_index = SIGMA_MODE_RELATIVE;
    bool y_weighted = false;
    bool x_weighted = false;
    bool compare_enabled = false;
    bool custom_function_enabled = false;
    std::string prediction_text = "95% Confidence";
    bool xerror_enabled = false;
    bool scalefit = false;
    double left_margin = 10.0;
    double right_margin = 10.0;
    bool show_prediction_bounds = false;
    bool show_functional_bounds = false;

    FitRequest request() const {
        // Any negative limit becomes the number of points, so five points give 5, while an
        // explicit 0 is passed on as 0.
        const std::int64_t high = high_limit < 0 ? static_cast<std::int64_t>(x.size()) : high_limit;
        return FitRequest(XYData{x, y}, function_name, models.function, yerror, models.odr_function, xerror,
                          letters, coefficients, info, bounds, line_index, low_limit, high, fit_type,
                          trial_mode, sigma_mode_index, y_weighted, x_weighted, compare_enabled,
                          custom_function_enabled, prediction_text, xerror_enabled, scalefit, left_margin,
                          right_margin, show_prediction_bounds, show_functional_bounds);
    }
};

// One run: the request, both lines and the engine object.
struct FitRun {
    FitRequest request;
    std::array<FitData, 2> lines;
    std::unique_ptr<Fit> fit;

    // Constructing the engine is the whole run: the result and the updated lines can be read as
    // soon as this returns. The request and lines are initialised first because the engine is
    // built from them.
    FitRun(const Spec& spec, std::array<FitData, 2> initial = {}, FitOptions options = {})
        : request(spec.request()), lines(std::move(initial)) {
        // A plain function given in the options wins over the one in the spec.
        if (!options.plain_function) {
            options.plain_function = spec.models.plain;
        }
        fit = std::make_unique<Fit>(request, lines, std::move(options));
    }
    const FitResult& result() const { return fit->result; }
    // The index must be 0 or 1, as there are two lines and the access is unchecked.
    FitData& line() { return lines[static_cast<std::size_t>(request.line_index)]; }
};

// Collects the records of the "pravix.fit" logger while alive.
class LogCapture {
public:
    LogCapture() {
        // The sink holds a pointer to this object, which is why copying is deleted and the
        // destructor must put the old sink back. Records of other loggers are dropped, not
        // forwarded to the old sink.
        old_ = log::set_sink([this](log::Level level, std::string_view logger, std::string_view message) {
            if (logger == "pravix.fit") {
                lines.push_back(std::string(log::level_name(level)) + " " + std::string(message));
            }
        });
    }
    // Nested captures have to end in reverse order, or an outdated sink would be reinstated.
    ~LogCapture() { log::set_sink(std::move(old_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    log::Sink old_;
};

// The five points of the worked example.
inline Spec worked_example() {
    Spec s;
    s.x = {1, 2, 3, 4, 5};
    s.y = {2.1, 3.9, 6.2, 7.8, 10.1};
    s.models = formula_models("a*x+b", {"a", "b"});
    return s;
}

// Both ends are included, so n must not be 1, which would divide zero by zero. From -3 to 3 with
// 777 points the step is 6/776 and the last value is 3.
inline Array linear_grid(double a, double b, std::size_t n) {
    Array v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    return v;
}

}  // namespace pravix::fit::fit_test
