// Exact derivatives of formula models: every operation and function against
// central differences of the model itself, the bodies that are left to
// differences, and mid-size fits that take them: the answer of the fit that
// differences, on any number of threads.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/fit/fit_numerics.hpp"
#include "core/formula/derivative.hpp"
#include "core/formula/model.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using formula::ModelDerivative;

// Builds callables from formula text, checks the derivatives taken from them against differences
// of the same callables, then checks fits large enough to use those derivatives.
// ModelDerivative::of finds the formula behind such a callable; the same model wrapped in a plain
// lambda yields nothing, and the last test uses that to force a fit by differences. Both routes
// must meet at the same parameters, and an independent Jacobian built here judges their standard
// errors. Comparisons by bytes, not by tolerance, hold the results to be independent of how x is
// split and of the thread count.
ModelFunction formula_function(const std::string& formula, const std::vector<std::string>& names) {
    return formula::build_function_model(formula, names).first.function();
}

struct Case {
    std::string formula;
    std::vector<std::string> names;
    std::vector<double> p;
    double x0, x1;  // the range of x
};

TEST(FitDerivative, EveryOperationAndFunctionAgainstCentralDifferences) {
    const std::vector<Case> cases = {
        {"a*x+b", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a1*exp(-(x-b1)^2/(2*c1^2))+a2*exp(-(x-b2)^2/(2*c2^2))+d",
         {"a1", "b1", "c1", "a2", "b2", "c2", "d"},
         {3.0, -2.0, 0.5, 5.0, 0.0, 0.8, 0.3},
         -5.0,
         5.0},
        {"a*sin(b*x+c)+d*cos(x/b)", {"a", "b", "c", "d"}, {1.2, 0.8, 0.3, 0.5}, -4.0, 4.0},
        {"a/(1+((x-b)/c)^2)-(-d)", {"a", "b", "c", "d"}, {2.0, 0.5, 1.5, 0.1}, -4.0, 4.0},
        {"a*x^b+x^2.5", {"a", "b"}, {2.0, 1.7}, 0.5, 3.0},
        {"b^x*a+x**3", {"a", "b"}, {0.7, 1.3}, -2.0, 2.0},
        {"sqrt(a*x)+log(b*x)+ln(x+a)+log10(c+x)", {"a", "b", "c"}, {2.0, 0.5, 3.0}, 0.5, 4.0},
        {"tan(a*x)+arctan(b*x)+arcsin(c*x)+arccos(c*x/2)", {"a", "b", "c"}, {0.3, 2.0, 0.4}, -1.5, 1.5},
        {"sinh(a*x)+cosh(b*x)+tanh(c*x)", {"a", "b", "c"}, {0.5, 0.3, 1.2}, -2.0, 2.0},
        {"arcsinh(a*x)+arccosh(b+x^2)+arctanh(c*x)", {"a", "b", "c"}, {1.5, 1.2, 0.3}, -2.0, 2.0},
        {"abs(a*x-b)+pi*c", {"a", "b", "c"}, {1.3, 0.31, 2.0}, -2.0, 2.0},
        {"+a*(x-1)*(x+b)/(2+x^2)-a*a/b", {"a", "b"}, {1.1, 0.7}, -3.0, 3.0},
        {"c", {"c", "unused"}, {4.0, 2.0}, 0.0, 1.0},
        // Integer constants near and past 2^53, worked exactly as the model
        // does; meeting a float, an integer is rounded first.
        {"a*x*(2**53+1-2**53)+b", {"a", "b"}, {2.0, 1.0}, -3.0, 3.0},
        {"a*x*(9007199254740993-9007199254740992)+b", {"a", "b"}, {2.0, 1.0}, -3.0, 3.0},
        {"a*x*(0x20000000000001-0x20000000000000)+b*0b101", {"a", "b"}, {2.0, 1.0}, -3.0, 3.0},
        {"a*x*((2**53+1)*(2**53-1)-2**106+2)+b", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x*(3**40-3**40+1)**7+b*(10**20//10**19)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x/(2**60+3-2**60)+b*(2**64%10)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x*((-2)**63//2**62+3)+b*(-7//2)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x*(2**1000/2**999)+b*(10**400//10**399)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"(a*x)**(10**16+2-10**16)+b*x**(2**53+3-2**53)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*sin(x*(2**53+1-2**53))+b*pi*(2**70-2**70+1)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x*(2**53+1-2**53+0.5)+b*(2**53+1.0-2**53)", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
        {"a*x*(2**53+1)-a*x*2**53+b", {"a", "b"}, {1.5, -0.5}, -3.0, 3.0},
    };
    constexpr std::size_t kPoints = 777;  // blocks and a short last one
    for (const Case& c : cases) {
        const ModelFunction f = formula_function(c.formula, c.names);
        const auto d = ModelDerivative::of(f);
        ASSERT_TRUE(d) << c.formula;
        // The count is of the names given, not of those the formula uses: "c" with a second name
        // "unused" must still report two parameters, and the column of the second is then compared
        // with a difference of zero.
        ASSERT_EQ(d->parameters(), c.names.size()) << c.formula;
        std::vector<double> x(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            // The offset of 0.37 keeps every point inside the range and off its ends: from -3 to 3
            // the first is about -2.9971 and the last about 2.9951. In a range symmetric about
            // zero no point is zero itself, as i + 0.37 cannot equal 388.5.
            x[i] = c.x0 + (c.x1 - c.x0) * (static_cast<double>(i) + 0.37) / static_cast<double>(kPoints);
        }
        const std::size_t m = c.p.size();
        // The Jacobian is stored by columns, the value for parameter j at point i being at j *
        // kPoints + i. The last argument of the calls is therefore the distance between columns,
        // not the number of points passed. The split relies on this: 300 points and then 477 fill
        // rows 0 to 299 and 300 to 776 of every column in one shared array.
        std::vector<double> jac(kPoints * m);
        (*d)(x, c.p, jac.data(), kPoints);
        // The same values from a split of x: each value is its own point's.
        std::vector<double> split(kPoints * m);
        (*d)(std::span<const double>(x).first(300), c.p, split.data(), kPoints);
        (*d)(std::span<const double>(x).subspan(300), c.p, split.data() + 300, kPoints);
        // Comparing bytes is stricter than comparing values, since it also tells 0.0 from -0.0. A
        // derivative that depended on a point's place within its block would show up here.
        EXPECT_EQ(std::memcmp(jac.data(), split.data(), jac.size() * sizeof(double)), 0) << c.formula;
        for (std::size_t j = 0; j < m; ++j) {
            // The step grows with the parameter but not below 1e-5: for 5.0 it is 5e-5, for 0.3 it
            // is 1e-5. The error of a central difference goes with h squared, about 1e-10, and
            // rounding divided by h adds about 1e-11, so both stay well under the tolerance used
            // below.
            const double h = 1e-5 * std::max(1.0, std::abs(c.p[j]));
            std::vector<double> up(c.p), down(c.p), fu(kPoints), fd(kPoints);
            up[j] += h;
            down[j] -= h;
            f(x, up, fu);
            f(x, down, fd);
            for (std::size_t i = 0; i < kPoints; ++i) {
                const double numeric = (fu[i] - fd[i]) / (2.0 * h);
                const double exact = jac[j * kPoints + i];
                // ASSERT leaves the test at the first value that is not finite, instead of
                // reporting up to 777 of them for a column.
                ASSERT_TRUE(std::isfinite(exact)) << c.formula << " p" << j << " x " << x[i];
                // The tolerance is absolute near zero and relative for large slopes: 1e-6 where
                // the derivative is 0, about 1e-3 where it is 1000.
                EXPECT_NEAR(exact, numeric, 1e-6 * (1.0 + std::abs(numeric)))
                    << c.formula << " p" << j << " x " << x[i];
            }
        }
    }
}

TEST(FitDerivative, BodiesLeftToDifferences) {
    // Floor division and remainder are refused here because their operands hold x and a parameter.
    // Between constants, as in 2**64%10 in the cases above, they are accepted.
    for (const char* formula : {"a*(x//b)", "a*(x%b)", "a*sinc(b*x)"}) {
        const ModelFunction f = formula_function(formula, {"a", "b"});
        EXPECT_FALSE(ModelDerivative::of(f)) << formula;
    }
    // A plain lambda has no formula to take derivatives from, so the result is empty although the
    // model is a simple line.
    const ModelFunction plain = [](std::span<const double> x, std::span<const double> p,
                                   std::span<double> out) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = p[0] * x[i];
        }
    };
    EXPECT_FALSE(ModelDerivative::of(plain));
    // Small fits keep differencing; a mid-size one takes the derivatives.
    const ModelFunction line = formula_function("a*x+b", {"a", "b"});
    // The threshold is inclusive: one row fewer gives nothing, exactly kMidSizeRows gives the
    // derivatives. The last argument has to equal the number of parameters of the formula, so 3
    // for a line of two is refused even at a sufficient size.
    EXPECT_FALSE(detail::model_derivative(line, numerics::kMidSizeRows - 1, 2));
    EXPECT_TRUE(detail::model_derivative(line, numerics::kMidSizeRows, 2));
    EXPECT_FALSE(detail::model_derivative(line, numerics::kMidSizeRows, 3));
}

// Standard errors at p from a Jacobian of central differences with steps
// of 1e-5 (whose columns agree with the exact ones to about 1e-9).
std::vector<double> reference_errors(const ModelFunction& f, const Array& x, const Array& y,
                                     const Array& sigma, const Array& p) {
    const auto n = static_cast<Eigen::Index>(x.size());
    const auto m = static_cast<Eigen::Index>(p.size());
    Eigen::MatrixXd a(n, m);
    for (Eigen::Index j = 0; j < m; ++j) {
        Array up(p), down(p), fu(x.size()), fd(x.size());
        // The floor of 0.1 keeps the step from vanishing for a parameter near zero: 5.0 moves by
        // 5e-5, while 0.01 still moves by 1e-6.
        const double h = 1e-5 * std::max(0.1, std::abs(p[static_cast<std::size_t>(j)]));
        up[static_cast<std::size_t>(j)] += h;
        down[static_cast<std::size_t>(j)] -= h;
        f(x, up, fu);
        f(x, down, fd);
        for (Eigen::Index i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Rows are divided by sigma just as the residuals are below; with one weighted and the
            // other not, the covariance would be wrong.
            a(i, j) = (fu[k] - fd[k]) / (2.0 * h) / sigma[k];
        }
    }
    Array fp(x.size());
    f(x, p, fp);
    double chi2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = (y[i] - fp[i]) / sigma[i];
        chi2 += r * r;
    }
    // Scaling by chi2 / (n - m) makes sigma count as relative weights: doubling every sigma
    // multiplies the inverse by 4 and divides chi2 by 4, so the errors stay the same. It needs
    // more points than parameters.
    const Eigen::MatrixXd c = (a.transpose() * a).inverse() * (chi2 / static_cast<double>(n - m));
    std::vector<double> se;
    for (Eigen::Index j = 0; j < m; ++j) {
        se.push_back(std::sqrt(c(j, j)));
    }
    return se;
}

// A mid-size three-peak fit with y weights, by both solvers: the parameters
// of the differencing fit, standard errors at least as close to the
// reference as its, and the same bits on one thread and on eight.
TEST(FitDerivative, MidSizeFitsGiveTheDifferencingAnswer) {
    const std::vector<std::string> names{"a1", "b1", "c1", "a2", "b2", "c2", "a3", "b3", "c3", "d"};
    const ModelFunction f = formula_function(
        "a1*exp(-(x-b1)^2/(2*c1^2))+a2*exp(-(x-b2)^2/(2*c2^2))+a3*exp(-(x-b3)^2/(2*c3^2))+d", names);
    // The size is past the threshold, so the fit of the formula takes its exact derivatives.
    const std::size_t n = numerics::kMidSizeRows + 1500;
    const Array x = fit_test::linear_grid(-5.0, 5.0, n);
    const std::vector<double> truth{3.0, -2.0, 0.5, 5.0, 0.0, 0.8, 2.0, 2.5, 0.4, 0.3};
    Array y(n), sigma(n);
    f(x, truth, y);
    for (std::size_t i = 0; i < n; ++i) {
        // Sigma is taken from the clean curve before the noise is added to y. At y = 5 it is 0.07,
        // and the noise stays within one sigma.
        sigma[i] = 0.02 + 0.01 * std::abs(y[i]);
        y[i] += sigma[i] * std::sin(12.9898 * static_cast<double>(i));  // deterministic noise
    }
    const std::vector<double> p0{2.5, -1.8, 0.6, 4.5, 0.2, 0.7, 2.2, 2.4, 0.5, 0.0};
    // Infinite bounds exclude nothing, so the bounded pass has the same minimum and one set of
    // tolerances serves both passes.
    const std::vector<double> lower(10, -std::numeric_limits<double>::infinity());
    const std::vector<double> upper(10, std::numeric_limits<double>::infinity());
    for (const bool bounded : {false, true}) {
        // The differencing fit: the model through a callable that is no formula.
        const ModelFunction hidden = [&f](std::span<const double> xs, std::span<const double> p,
                                          std::span<double> out) { f(xs, p, out); };
        // The wrapper forwards to f, so both fits see identical model values and differ just in
        // where the Jacobian comes from.
        const detail::CurveFitOutcome differenced =
            detail::curve_fit(hidden, x, y, sigma, p0, false, bounded, lower, upper);
        detail::CurveFitOutcome exact[2];
        for (int k = 0; k < 2; ++k) {
            // Declared ahead of the fit so that it is in force during the call; it ends with the
            // loop pass.
            const numerics::ParallelThreadsScope pool(k == 0 ? 1 : 8);
            exact[k] = detail::curve_fit(f, x, y, sigma, p0, false, bounded, lower, upper);
        }
        const std::vector<double> reference = reference_errors(f, x, y, sigma, exact[0].params);
        for (std::size_t j = 0; j < 10; ++j) {
            const auto jj = static_cast<Eigen::Index>(j);
            EXPECT_NEAR(exact[0].params[j], differenced.params[j], 1e-10 * std::max(1.0, std::abs(truth[j])))
                << bounded << " p" << j;
            const double se = std::sqrt(exact[0].covariance(jj, jj));
            const double se_differenced = std::sqrt(differenced.covariance(jj, jj));
            // The reference is taken at the parameters of the exact fit. The exact errors must
            // meet it a hundred times more closely than those of the differencing fit on the next
            // line.
            EXPECT_NEAR(se, reference[j], 1e-8 * reference[j]) << bounded << " se" << j;
            EXPECT_NEAR(se_differenced, reference[j], 1e-6 * reference[j]) << bounded << " se" << j;
            EXPECT_EQ(std::memcmp(&exact[0].params[j], &exact[1].params[j], sizeof(double)), 0)
                << bounded << " p" << j;
        }
        // The covariance of ten parameters is 10 by 10, hence 100 doubles.
        EXPECT_EQ(std::memcmp(exact[0].covariance.data(), exact[1].covariance.data(), 100 * sizeof(double)),
                  0);
    }
}

}  // namespace
}  // namespace pravix::fit
