// Exact derivatives at the ends of the double range: every rule against
// central differences worked in 600 digits, where the model's value and its
// derivative are representable; and fits whose exact derivatives take
// arguments beyond 1e154 giving the answer of the fit that differences.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/fit/fit_numerics.hpp"
#include "core/formula/derivative.hpp"
#include "core/formula/model.hpp"
#include "core/numerics/least_squares.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using formula::ModelDerivative;
// Enough digits to reduce 1.7e308 modulo pi after a step of 1e-368 and
// keep 200 beyond it.
namespace mp = boost::multiprecision;
using Mp = mp::number<mp::cpp_bin_float<600>, mp::et_off>;

Mp mp_asinh(const Mp& t) {
    // Odd, and without the cancellation of mp::log(t + mp::sqrt(t^2 + 1)) below 0.
    const Mp m = mp::abs(t);
    const Mp r = mp::log(m + mp::sqrt(m * m + 1));
    return t < 0 ? Mp(-r) : r;
}

Mp mp_acosh(const Mp& t) {
    return mp::log(t + mp::sqrt((t - 1) * (t + 1)));
}

Mp mp_atanh(const Mp& t) {
    return mp::log((1 + t) / (1 - t)) / 2;
}

// f(a, x) in 600 digits, as the formula works it.
using MpModel = std::function<Mp(const Mp& a, const Mp& x)>;

struct Rule {
    std::string formula;  // of x and one parameter a
    MpModel mp;
    bool periodic = false;  // turns within 1/x of a: sin, cos, tan
};

std::vector<Rule> rules() {
    const auto of_ax = [](Mp (*f)(const Mp&)) { return [f](const Mp& a, const Mp& x) { return f(a * x); }; };
    return {
        {"exp(a*x)", of_ax([](const Mp& t) { return mp::exp(t); })},
        {"sin(a*x)", of_ax([](const Mp& t) { return mp::sin(t); }), true},
        {"cos(a*x)", of_ax([](const Mp& t) { return mp::cos(t); }), true},
        {"tan(a*x)", of_ax([](const Mp& t) { return mp::tan(t); }), true},
        {"log(a*x)", of_ax([](const Mp& t) { return mp::log(t); })},
        {"ln(a*x)", of_ax([](const Mp& t) { return mp::log(t); })},
        {"log10(a*x)", of_ax([](const Mp& t) { return mp::log10(t); })},
        {"sqrt(a*x)", of_ax([](const Mp& t) { return mp::sqrt(t); })},
        {"arcsin(a*x)", of_ax([](const Mp& t) { return mp::asin(t); })},
        {"arccos(a*x)", of_ax([](const Mp& t) { return mp::acos(t); })},
        {"arctan(a*x)", of_ax([](const Mp& t) { return mp::atan(t); })},
        {"sinh(a*x)", of_ax([](const Mp& t) { return mp::sinh(t); })},
        {"cosh(a*x)", of_ax([](const Mp& t) { return mp::cosh(t); })},
        {"tanh(a*x)", of_ax([](const Mp& t) { return mp::tanh(t); })},
        {"arcsinh(a*x)", of_ax(mp_asinh)},
        {"arccosh(a*x)", of_ax(mp_acosh)},
        {"arctanh(a*x)", of_ax(mp_atanh)},
        {"abs(a*x)", of_ax([](const Mp& t) { return mp::abs(t); })},
        {"a*x+x", [](const Mp& a, const Mp& x) { return a * x + x; }},
        {"x-a*x", [](const Mp& a, const Mp& x) { return x - a * x; }},
        {"-(a*x)*x", [](const Mp& a, const Mp& x) { return -(a * x) * x; }},
        {"1/(a*x)", [](const Mp& a, const Mp& x) { return 1 / (a * x); }},
        {"x/(a*x)", [](const Mp& a, const Mp& x) { return x / (a * x); }},
        {"(a*x)/x", [](const Mp& a, const Mp& x) { return (a * x) / x; }},
        {"(a*x)^2", [](const Mp& a, const Mp& x) { return (a * x) * (a * x); }},
        {"(a*x)^1", [](const Mp& a, const Mp& x) { return a * x; }},
        {"(a*x)^0.5", [](const Mp& a, const Mp& x) { return mp::sqrt(a * x); }},
        {"(a*x)^3", [](const Mp& a, const Mp& x) { return mp::pow(a * x, 3); }},
        {"(a*x)^-1", [](const Mp& a, const Mp& x) { return 1 / (a * x); }},
        {"(a*x)^-2.5", [](const Mp& a, const Mp& x) { return mp::pow(a * x, Mp(-2.5)); }},
        {"(a*x)^-3", [](const Mp& a, const Mp& x) { return 1 / mp::pow(a * x, 3); }},
        {"(a*x)**(0*x-3)", [](const Mp& a, const Mp& x) { return 1 / mp::pow(a * x, 3); }},
        {"(a*x)**(a/a*1.001)", [](const Mp& a, const Mp& x) { return mp::pow(a * x, Mp(1.001)); }},
        {"(a*x)**x", [](const Mp& a, const Mp& x) { return mp::pow(a * x, x); }},
        // v * mp::log(base) overflows here though the derivative does not.
        {"(a*x)**(a*0.0183+1)", [](const Mp& a, const Mp& x) { return mp::pow(a * x, a * Mp(0.0183) + 1); }},
        {"1e-300**(a*x)", [](const Mp& a, const Mp& x) { return mp::pow(Mp(1e-300), a * x); }},
        {"1e-250/(a*x)", [](const Mp& a, const Mp& x) { return Mp(1e-250) / (a * x); }},
    };
}

// The arguments t = a*x: near the ends of the range, next to the ends of
// the domains of arcsin, arccosh and arctanh, where 1 - tanh^2 cancels,
// and where a^(e-1) is normal but e*a^(e-1) is not (e = -3 at 1e-77,
// -2.5 at 1e-88).
std::vector<double> arguments() {
    const std::vector<double> magnitudes{1e-300, 1e-150,  0.75,  0.99999999, 1.00000001,
                                         30.0,   400.0,   1e150, 1e154,      1e155,
                                         1e300,  1.7e308, 1e-77, 1e-88,      0x1.8p-1023 /* subnormal */};
    std::vector<double> t;
    for (const double m : magnitudes) {
        t.push_back(m);
        t.push_back(-m);
    }
    return t;
}

// Places (a, x) where a factor of a rule leaves the range though the term
// it makes does not: a large or small a' beside it.
struct Place {
    double a;
    double x;
};

std::vector<Place> mixed_places() {
    return {
        {1e-307, 1e307},     // log(1e-300) * x of 7e309 beside 1e-300**1
        {-1e-307, 1e307},    // the same beside 1e-300**-1
        {1e-310, 1e110},     // 1/(a*x) of 1e200 times x of 1e110 beside 1e-250/(a*x) of 1e-50
        {1e-300, 1e100},     // 3*(a*x)^2 of 3e-400 beside x of 1e100
        {-7.4e-298, 1e300},  // exp(-740), subnormal, beside x of 1e300
        {-1e-297, 1e300},    // exp(-1000), 0 in doubles, beside x of 1e300
    };
}

bool representable(const Mp& v) {
    return mp::abs(v) <= Mp(std::numeric_limits<double>::max());
}

// Each rule at each argument t, as a = t at x = 1 (the rule's own factor)
// and as a = 1 at x = t (the factor beside a tangent of t), and at the
// mixed places, wherever the model's value and its derivative in a are
// representable. The reference is a central difference in 600 digits with
// a step of 1e-60 relative, for sin, cos and tan one that moves a*x by
// 1e-60 at most (sin(a*x) turns within 1e-300 of a at x = 1e300): the
// truncation is below 1e-110; points where 600 digits cannot resolve the
// difference (cosh(1e-300 +- h), whose derivative is 1e-300) are left out.
// A result is within a few roundings of the double arithmetic, 1e-13
// relative, and where it is subnormal within two of its units.
TEST(FitDerivativeRange, EveryRuleNearTheEndsOfTheDoubleRange) {
    std::vector<Place> places = mixed_places();
    for (const double t : arguments()) {
        places.push_back({t, 1.0});
        places.push_back({1.0, t});
    }
    int checked = 0;
    int failures = 0;
    for (const Rule& rule : rules()) {
        const ModelFunction f = formula::build_function_model(rule.formula, {"a"}).first.function();
        const auto d = ModelDerivative::of(f);
        ASSERT_TRUE(d) << rule.formula;
        for (const auto& [a, x] : places) {
            const Mp value = rule.mp(Mp(a), Mp(x));
            Mp h = mp::abs(Mp(a)) * Mp("1e-60");
            if (rule.periodic) {
                h /= std::max(Mp(1), mp::abs(Mp(a) * Mp(x)));
            }
            const Mp want = (rule.mp(Mp(a) + h, Mp(x)) - rule.mp(Mp(a) - h, Mp(x))) / (2 * h);
            const Mp noise = mp::abs(value) * Mp("1e-595") / h;
            if (mp::isnan(value) || mp::isnan(want) || !representable(value) || !representable(want) ||
                noise > Mp("1e-20") * mp::abs(want)) {
                continue;
            }
            const double p[] = {a};
            double got = 0.0;
            (*d)(std::span<const double>(&x, 1), p, &got, 1);
            const auto expected = static_cast<double>(want);
            const double tolerance =
                1e-13 * std::abs(expected) + 2.0 * std::numeric_limits<double>::denorm_min();
            ++checked;
            if (!(std::abs(got - expected) <= tolerance) && ++failures <= 30) {
                ADD_FAILURE() << rule.formula << " at a = " << a << ", x = " << x << ": " << got << ", want "
                              << expected;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 400);
}

// y = 40x + ln 2 + 1 with a ripple of 1e-4 on [9, 10] fitted from a = 39,
// b = 0 by models whose inner value exp(a*x) lies beyond 1e152: below the
// exact-derivative threshold (differences) and above it, the answer of
// the model log(2*exp(a*x)) + b that equals them there, and at 5000 points
// the answer of the same fit by differences.
TEST(FitDerivativeRange, FitsThroughArgumentsBeyondTheSquareRootOfTheLargestDouble) {
    // log(2 * exp(a*x)) + b = a*x + ln 2 + b.
    const double truth_b = 1.0;
    for (const std::size_t n : {std::size_t{100}, std::size_t{5000}}) {
        ASSERT_EQ(n >= numerics::kMidSizeRows, n == 5000);
        const Array x = fit_test::linear_grid(9.0, 10.0, n);
        Array y(n);
        const Array sigma(n, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            y[i] = 40.0 * x[i] + std::numbers::ln2 + 1.0 + 1e-4 * std::sin(37.0 * x[i]);
        }
        const std::vector<double> p0{39.0, 0.0};
        const std::vector<double> lower(2, -std::numeric_limits<double>::infinity());
        const std::vector<double> upper(2, std::numeric_limits<double>::infinity());
        const auto fit = [&](const ModelFunction& f) {
            return detail::curve_fit(f, x, y, sigma, p0, false, false, lower, upper);
        };
        const ModelFunction log_model =
            formula::build_function_model("log(2*exp(a*x))+b", {"a", "b"}).first.function();
        const detail::CurveFitOutcome reference = fit(log_model);
        EXPECT_NEAR(reference.params[0], 40.0, 1e-4) << n;
        EXPECT_NEAR(reference.params[1], truth_b, 1e-3) << n;
        for (const char* formula : {"arcsinh(exp(a*x))+b", "arccosh(exp(a*x))+b"}) {
            const ModelFunction f = formula::build_function_model(formula, {"a", "b"}).first.function();
            EXPECT_EQ(detail::model_derivative(f, n, 2).has_value(), n == 5000) << formula;
            const ModelFunction hidden = [&f](std::span<const double> xs, std::span<const double> p,
                                              std::span<double> out) { f(xs, p, out); };
            const detail::CurveFitOutcome differenced = fit(hidden);
            const detail::CurveFitOutcome got = fit(f);
            for (std::size_t j = 0; j < 2; ++j) {
                EXPECT_NEAR(got.params[j], reference.params[j], 1e-9 * std::abs(reference.params[j]))
                    << formula << " n " << n << " p" << j;
                EXPECT_NEAR(got.params[j], differenced.params[j], 1e-9 * std::abs(reference.params[j]))
                    << formula << " n " << n << " p" << j;
                const auto jj = static_cast<Eigen::Index>(j);
                EXPECT_NEAR(got.covariance(jj, jj), reference.covariance(jj, jj),
                            1e-6 * reference.covariance(jj, jj))
                    << formula << " n " << n << " p" << j;
            }
        }
    }
}

}  // namespace
}  // namespace pravix::fit
