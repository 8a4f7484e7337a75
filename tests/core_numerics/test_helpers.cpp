// Student-t quantile, condition number, Vandermonde, binomial, median,
// standard deviation, grids, NNLS and the DFT.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "core/numerics/dft.hpp"
#include "core/numerics/nnls.hpp"
#include "core/numerics/stats.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Helpers, StudentTQuantile) {
    struct Case {
        double p, dof, expected;
    };
    // The rows at 0.975 and 0.025 check the symmetry t(1-p) = -t(p). Infinite degrees of freedom
    // have to give the normal quantile, 1.95996.
    const Case cases[] = {
        {0.975, 10, 2.2281388519862747},  {0.95, 1, 6.313751514675043},     {0.5, 3, 0.0},
        {0.025, 10, -2.2281388519862747}, {0.975, kInf, 1.959963984540054}, {0.995, 4, 4.6040948713499932},
    };
    for (const Case& c : cases) {
        // The 1 + |expected| makes the tolerance relative for large quantiles and absolute near
        // zero. A purely relative one would be 0 for the p = 0.5 case.
        EXPECT_NEAR(student_t_quantile(c.p, c.dof), c.expected, 1e-13 * (1 + std::abs(c.expected)))
            << c.p << " " << c.dof;
    }
    EXPECT_EQ(student_t_quantile(1.0, 5), kInf);
    EXPECT_EQ(student_t_quantile(0.0, 5), -kInf);
    // The end points 0 and 1 are valid and map to infinities; only a p outside [0, 1] or a NaN
    // gives NaN.
    for (double p : {1.5, -0.1, kNaN}) {
        EXPECT_TRUE(std::isnan(student_t_quantile(p, 5))) << p;
    }
    for (double dof : {0.0, -3.0, kNaN}) {
        EXPECT_TRUE(std::isnan(student_t_quantile(0.9, dof))) << dof;
    }
}

TEST(Helpers, ConditionNumber) {
    EXPECT_NEAR(condition_number(Eigen::MatrixXd::Identity(3, 3)), 1.0, 1e-15);
    Eigen::MatrixXd d(2, 2);
    d << 1.0, 0.0, 0.0, 1e-3;
    EXPECT_NEAR(condition_number(d), 1e3, 1e-9);
    Eigen::MatrixXd singular(2, 2);
    // The second row is zero, so the smallest singular value is 0 and the ratio has to come out as
    // infinity, not as a large rounding-dependent number.
    singular << 1.0, 2.0, 0.0, 0.0;
    EXPECT_EQ(condition_number(singular), kInf);
    EXPECT_EQ(condition_number(Eigen::MatrixXd::Zero(3, 2)), kInf);
    Eigen::MatrixXd wide(2, 3);
    // More columns than rows: the two singular values are 2 and 1, so the ratio is 2. The empty
    // third column must not count as a zero singular value.
    wide << 1, 0, 0, 0, 2, 0;
    EXPECT_NEAR(condition_number(wide), 2.0, 1e-15);
    Eigen::MatrixXd bad = Eigen::MatrixXd::Identity(2, 2);
    // Non-finite entries raise an error, unlike a singular matrix, which is a legitimate input
    // with an infinite result.
    bad(0, 1) = kNaN;
    EXPECT_THROW(condition_number(bad), ValueError);
    bad(0, 1) = kInf;
    EXPECT_THROW(condition_number(bad), ValueError);
    // Calendar years make a cubic ill-conditioned; [0, 1] keeps a quadratic fine.
    std::vector<double> years, unit;
    for (int i = 0; i < 20; ++i) {
        years.push_back(2001 + i);
    }
    const Array grid = linspace(0.0, 1.0, 11);
    // Four columns mean x^3, x^2, x, 1. Over 2001 to 2020 they range from about 8e9 down to 1 and
    // are nearly proportional to each other.
    EXPECT_GT(condition_number(vandermonde(years, 4)), 1e8);
    EXPECT_LT(condition_number(vandermonde(grid, 3)), 100.0);
    EXPECT_GT(condition_number(vandermonde(grid, 3)), 10.0);
    // With every x equal to 3 the columns are (3, ..., 3) and (1, ..., 1), which are proportional,
    // so the rank is 1.
    const std::vector<double> same(5, 3.0);
    EXPECT_EQ(condition_number(vandermonde(same, 2)), kInf);
}

TEST(Helpers, VandermondeHasDecreasingPowers) {
    const std::vector<double> x = {2.0, -3.0, 0.0};
    const Eigen::MatrixXd v = vandermonde(x, 4);
    Eigen::MatrixXd expected(3, 4);
    // One row per x, highest power first: -3 gives -27, 9, -3, 1. The row for 0 ends in 1, so 0^0
    // has to count as 1.
    expected << 8, 4, 2, 1, -27, 9, -3, 1, 0, 0, 0, 1;
    EXPECT_EQ(v, expected);
    EXPECT_EQ(vandermonde(x, 0).cols(), 0);
}

TEST(Helpers, BinomialIsExact) {
    EXPECT_EQ(binomial(5, 2), 10.0);
    EXPECT_EQ(binomial(0, 0), 1.0);
    EXPECT_EQ(binomial(7, 7), 1.0);
    EXPECT_EQ(binomial(3, 5), 0.0);
    EXPECT_EQ(binomial(3, -1), 0.0);
    // This value is above 2^53 but divisible by 16, so a double still holds it exactly. The next
    // one has no exact double; there the literal is rounded to the nearest double and the result
    // has to match that.
    EXPECT_EQ(binomial(60, 30), 118264581564861424.0);
    EXPECT_EQ(binomial(100, 50), 100891344545564193334812497256.0);
    EXPECT_THROW(binomial(-1, 0), ValueError);
}

TEST(Helpers, MeanMedianStd) {
    const std::vector<double> odd = {3.0, 1.0, 2.0};
    const std::vector<double> even = {4.0, 1.0, 3.0, 2.0};
    const std::vector<double> with_nan = {1.0, kNaN, 2.0};
    const std::vector<double> none;
    EXPECT_EQ(median(odd), 2.0);
    // Sorted, the values are 1, 2, 3, 4; an even count averages the middle pair, (2 + 3) / 2.
    EXPECT_EQ(median(even), 2.5);
    EXPECT_TRUE(std::isnan(median(with_nan)));
    EXPECT_TRUE(std::isnan(median(none)));
    const std::vector<double> s = {2, 4, 4, 4, 5, 5, 7, 9};
    EXPECT_EQ(mean(s), 5.0);
    // The squared deviations from 5 add up to 32, and sqrt(32 / 8) = 2. Dividing by n - 1 = 7
    // would give about 2.14.
    EXPECT_EQ(population_std(s), 2.0);
    EXPECT_EQ(population_std(odd.data() == nullptr ? none : std::vector<double>{4.0}), 0.0);
    EXPECT_TRUE(std::isnan(population_std(none)));
    EXPECT_TRUE(std::isnan(mean(none)));
}

TEST(Helpers, LinspaceHasExactEnds) {
    EXPECT_EQ(linspace(0.0, 1.0, 5), (Array{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(linspace(2.0, 3.0, 1), Array{2.0});
    EXPECT_TRUE(linspace(2.0, 3.0, 0).empty());
    const Array g = linspace(0.1, 0.7, 7);
    // The ends are compared exactly because adding up rounded steps of 0.1 could miss 0.7 in the
    // last digit. Interior points only need to be close.
    EXPECT_EQ(g.front(), 0.1);
    EXPECT_EQ(g.back(), 0.7);
    EXPECT_NEAR(g[3], 0.4, 1e-16);
    const Array down = linspace(5.0, -5.0, 3);
    EXPECT_EQ(down, (Array{5.0, 0.0, -5.0}));
}

// Design rows (1, f, f^2) as in the signal-dependent variance model.
Eigen::MatrixXd design(const std::vector<double>& f) {
    Eigen::MatrixXd d(static_cast<Eigen::Index>(f.size()), 3);
    for (std::size_t i = 0; i < f.size(); ++i) {
        d.row(static_cast<Eigen::Index>(i)) << 1.0, f[i], f[i] * f[i];
    }
    return d;
}

TEST(Helpers, NnlsRecoversVarianceModels) {
    const std::vector<double> f = {1.0, 2.0, 5.0, 9.0, 14.0};
    const Eigen::MatrixXd d = design(f);
    // Constant variance: a = sigma^2, b = c = 0.
    const auto flat = nnls(d, Eigen::VectorXd::Constant(5, 0.25));
    EXPECT_NEAR(flat.x[0], 0.25, 1e-12);
    EXPECT_NEAR(flat.x[1], 0.0, 1e-12);
    EXPECT_NEAR(flat.x[2], 0.0, 1e-12);
    // Counting noise: variance = f gives b = 1.
    Eigen::VectorXd v(5);
    v << 1, 2, 5, 9, 14;
    const auto poisson = nnls(d, v);
    EXPECT_NEAR(poisson.x[0], 0.0, 1e-10);
    EXPECT_NEAR(poisson.x[1], 1.0, 1e-10);
    EXPECT_NEAR(poisson.x[2], 0.0, 1e-10);
    EXPECT_NEAR(poisson.residual_norm, 0.0, 1e-10);
}

TEST(Helpers, NnlsClampsAndSatisfiesOptimality) {
    // The unconstrained solution has a negative first coefficient.
    Eigen::MatrixXd a(4, 2);
    // Rows are (1, t) for t = 0 to 3. Ordinary least squares gives slope (4 * 22.6 - 6 * 9.6) / 20
    // = 1.64 and intercept (9.6 - 6 * 1.64) / 4 = -0.06, so the constraint has to hold the
    // intercept at 0.
    a << 1, 0, 1, 1, 1, 2, 1, 3;
    Eigen::VectorXd b(4);
    b << 0.0, 1.5, 3.2, 4.9;
    const auto r = nnls(a, b);
    EXPECT_EQ(r.x[0], 0.0);
    // With x0 = 0 the second is the one-column fit sum(t b) / sum(t^2).
    EXPECT_NEAR(r.x[1], (1.5 + 6.4 + 14.7) / 14.0, 1e-12);
    // Optimality conditions: w is the downhill direction of the squared residual. For the
    // coefficient held at 0 it must not be positive, or raising that coefficient would improve the
    // fit; for the free one it must vanish.
    const Eigen::VectorXd w = a.transpose() * (b - a * r.x);
    EXPECT_LE(w[0], 1e-12);
    EXPECT_NEAR(w[1], 0.0, 1e-12);
}

TEST(Helpers, NnlsErrors) {
    Eigen::MatrixXd a = design({1.0, 2.0, 3.0, 4.0});
    Eigen::VectorXd b = Eigen::VectorXd::Ones(4);
    Eigen::VectorXd bad = b;
    bad[2] = kNaN;
    EXPECT_THROW(nnls(a, bad), ValueError);
    a(1, 1) = kInf;
    EXPECT_THROW(nnls(a, b), ValueError);
    // Two design rows against four right-hand values: mismatched sizes are an error too.
    EXPECT_THROW(nnls(design({1.0, 2.0}), b), ValueError);
    // v = 1 + f + f^2 needs all three columns: more than one iteration.
    Eigen::VectorXd v(4);
    v << 3, 7, 13, 21;
    const auto full = nnls(design({1.0, 2.0, 3.0, 4.0}), v);
    EXPECT_NEAR(full.x[0], 1.0, 1e-10);
    // All three coefficients have to leave zero, and the test expects at least one iteration for
    // each. That is what makes the limit of 1 below certain to be hit.
    EXPECT_GE(full.iterations, 3);
    NnlsOptions one;
    one.max_iterations = 1;
    try {
        nnls(design({1.0, 2.0, 3.0, 4.0}), v, one);
        ADD_FAILURE() << "no iteration limit";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), "Maximum number of iterations reached.");
    }
}

TEST(Helpers, DftMatchesTheDefinitionForAnyLength) {
    // The lengths include primes (2, 7, 13, 97) and a composite that is no power of two (12), so a
    // transform limited to certain sizes would fail here.
    for (std::size_t n : {1u, 2u, 7u, 12u, 13u, 97u}) {
        std::vector<double> y(n);
        for (std::size_t j = 0; j < n; ++j) {
            y[j] = std::sin(0.7 * static_cast<double>(j)) + 0.1 * static_cast<double>(j * j % 5);
        }
        const auto spec = dft(y);
        ASSERT_EQ(spec.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> s = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                // Reducing j * k modulo n first leaves the root of unity unchanged but keeps the
                // angle within one turn, so the reference sum stays accurate. For n = 97 and j = k
                // = 96, 9216 becomes 1.
                s += y[j] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j * k % n) /
                                                static_cast<double>(n));
            }
            EXPECT_NEAR(std::abs(spec[k] - s), 0.0, 1e-11 * static_cast<double>(n)) << n << " " << k;
        }
    }
    EXPECT_TRUE(dft(std::vector<double>{}).empty());
}

TEST(Helpers, DftFrequenciesAndThePeakOfASine) {
    // The bin spacing is 1 / (n d) = 1 / (4 * 0.5) = 0.5. The upper half of the bins stands for
    // negative frequencies, and for even n the middle bin is the negative one, -1.0.
    EXPECT_EQ(dft_frequencies(4, 0.5), (Array{0.0, 0.5, -1.0, -0.5}));
    EXPECT_EQ(dft_frequencies(5, 1.0), (Array{0.0, 0.2, 0.4, -0.4, -0.2}));
    // y = 3 + 2 sin(5x), ten periods over 1000 points: the peak is bin 10 and
    // gives the angular frequency 5.
    const std::size_t n = 1000;
    const Array x = linspace(0.0, 2.0 * std::numbers::pi * 10.0 / 5.0, n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = 3.0 + 2.0 * std::sin(5.0 * x[i]);
    }
    const Array mag = dft_magnitudes(y);
    // Bin 0 is left out of the search: it holds the constant 3, which would outweigh the sine of
    // amplitude 2.
    std::size_t peak = 1;
    for (std::size_t k = 1; k < n; ++k) {
        if (mag[k] > mag[peak]) {
            peak = k;
        }
    }
    EXPECT_EQ(peak, 10u);
    EXPECT_NEAR(mag[10], mag[990], 1e-9 * mag[10]);
    // The range is divided by n, not by the n - 1 intervals of the grid. Bin 10 is then 10 / (n d)
    // = 10 / (4 pi), which times 2 pi is exactly 5; the true spacing would give 4.995 and miss the
    // tolerance below.
    const double d = (x.back() - x.front()) / static_cast<double>(n);
    const Array freq = dft_frequencies(n, d);
    EXPECT_NEAR(2.0 * std::numbers::pi * std::abs(freq[peak]), 5.0, 1e-12);
}

}  // namespace
}  // namespace pravix::numerics
