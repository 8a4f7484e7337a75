// Smoothing spline: its limits, the smoothing condition, continuing from
// earlier knots, errors, and agreement with FITPACK's curve.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>

#include "core/numerics/smoothing_spline.hpp"
#include "core/numerics/stats.hpp"
#include "core/text/errors.hpp"

namespace pravix::numerics {
namespace {

struct Data {
    std::vector<double> x, y;
};

// A sine with a fast ripple standing in for noise (no random numbers).
Data rippled(int n) {
    Data d;
    for (int i = 0; i < n; ++i) {
        const double x = 10.0 * i / (n - 1);
        d.x.push_back(x);
        d.y.push_back(std::sin(x) + 0.1 * std::sin(37.0 * x));
    }
    return d;
}

// Roughness: sum of squared jumps of the k-th derivative, measured by
// (k+1)-point differences across each interior knot.
double roughness(const SmoothingSpline& sp) {
    const auto& t = sp.knots();
    const int k = sp.degree();
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(k) + 1; i + static_cast<std::size_t>(k) + 1 < t.size();
         ++i) {
        const double h = 1e-3 * (t[i + 1] - t[i - 1]);
        auto deriv = [&](double x0) {
            // k-th forward difference over steps of h.
            double v = 0.0;
            double binom = 1.0;
            for (int j = 0; j <= k; ++j) {
                v += ((k - j) % 2 == 0 ? 1.0 : -1.0) * binom * sp(x0 + j * h);
                binom = binom * (k - j) / (j + 1);
            }
            return v / std::pow(h, k);
        };
        const double jump = deriv(t[i] + h) - deriv(t[i] - (k + 1) * h);
        sum += jump * jump;
    }
    return sum;
}

TEST(SmoothingSpline, LargeFactorGivesTheLeastSquaresPolynomial) {
    const Data d = rippled(80);
    for (int k = 1; k <= 5; ++k) {
        const SmoothingSpline sp(d.x, d.y, k, 1e6);
        EXPECT_EQ(sp.knots().size(), static_cast<std::size_t>(2 * k + 2)) << k;
        const Eigen::MatrixXd v = vandermonde(d.x, k + 1);
        const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(d.y.data(), 80);
        const Eigen::VectorXd coef = v.colPivHouseholderQr().solve(y);
        const Eigen::VectorXd fit = v * coef;
        EXPECT_NEAR(sp.residual(), (y - fit).squaredNorm(), 1e-9) << k;
        for (int i = 0; i < 80; i += 7) {
            EXPECT_NEAR(sp(d.x[static_cast<std::size_t>(i)]), fit[i], 1e-10) << k << " " << i;
        }
    }
}

TEST(SmoothingSpline, ZeroFactorInterpolates) {
    const Data d = rippled(41);
    for (int k = 1; k <= 5; ++k) {
        const SmoothingSpline sp(d.x, d.y, k, 0.0);
        EXPECT_LT(sp.residual(), 1e-20) << k;
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            EXPECT_NEAR(sp(d.x[i]), d.y[i], 1e-11) << k << " " << i;
        }
    }
}

TEST(SmoothingSpline, ResidualMeetsTheFactorAndLargerFactorsAreSmoother) {
    const Data d = rippled(120);
    for (int k : {1, 2, 3, 4, 5}) {
        double previous_rough = std::numeric_limits<double>::infinity();
        for (double s : {0.05, 0.2, 0.5, 1.5}) {
            const SmoothingSpline sp(d.x, d.y, k, s);
            EXPECT_NEAR(sp.residual(), s, 1e-3 * s) << k << " " << s;
            const double rough = roughness(sp);
            EXPECT_LT(rough, previous_rough) << k << " " << s;
            previous_rough = rough;
        }
    }
}

TEST(SmoothingSpline, NewFactorContinuesFromTheKnotsFound) {
    const Data d = rippled(200);
    // The ripple alone has a sum of squares near 1.
    SmoothingSpline sp(d.x, d.y, 3, 1.2);
    const std::vector<double> knots = sp.knots();
    // A larger factor keeps the knots and only smooths more.
    sp.set_smoothing_factor(2.0);
    EXPECT_EQ(sp.knots(), knots);
    EXPECT_NEAR(sp.residual(), 2.0, 2e-3);
    // A smaller one adds knots to those.
    sp.set_smoothing_factor(0.4);
    EXPECT_GT(sp.knots().size(), knots.size());
    for (double t : knots) {
        EXPECT_NE(std::find(sp.knots().begin(), sp.knots().end(), t), sp.knots().end()) << t;
    }
    EXPECT_NEAR(sp.residual(), 0.4, 0.4e-3);
    // Back to the polynomial beyond its residual.
    sp.set_smoothing_factor(1e9);
    EXPECT_EQ(sp.knots().size(), 8u);
}

TEST(SmoothingSpline, DefaultFactorIsThePointCount) {
    const Data d = rippled(30);
    const SmoothingSpline sp(d.x, d.y, 3);
    EXPECT_EQ(sp.smoothing_factor(), 30.0);
}

TEST(SmoothingSpline, ZeroOutsideTheDataInterval) {
    const Data d = rippled(50);
    const SmoothingSpline sp(d.x, d.y, 3, 0.3);
    const std::vector<double> x = {-1.0, -1e-12, 0.0, 10.0, 10.0 + 1e-9, 20.0};
    const Array v = sp.evaluate(x);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_NE(v[2], 0.0);
    EXPECT_NE(v[3], 0.0);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 0.0);
    EXPECT_TRUE(std::isnan(sp(std::nan(""))));
}

TEST(SmoothingSpline, EqualNeighboursAreAccepted) {
    std::vector<double> x = {0, 1, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9};
    std::vector<double> y;
    for (double v : x) {
        y.push_back(v * v * 0.1 + (static_cast<int>(v) % 2 ? 0.05 : -0.05));
    }
    for (double s : {0.0, 0.01, 1.0}) {
        const SmoothingSpline sp(x, y, 3, s);
        EXPECT_TRUE(std::isfinite(sp.residual())) << s;
        EXPECT_TRUE(std::isfinite(sp(4.5))) << s;
    }
}

TEST(SmoothingSpline, RejectedInput) {
    const Data d = rippled(20);
    struct Case {
        const char* name;
        std::vector<double> x, y;
        int degree;
        const char* needle;
    };
    std::vector<double> down = d.x;
    std::swap(down[5], down[6]);
    std::vector<double> nan_y = d.y;
    nan_y[3] = std::nan("");
    std::vector<double> inf_x = d.x;
    inf_x.back() = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"decreasing x", down, d.y, 3, "increasing"},
        {"NaN in y", d.x, nan_y, 3, "x and y array must not contain NaNs or infs"},
        {"inf in x", inf_x, d.y, 3, "x and y array must not contain NaNs or infs"},
        {"degree 0", d.x, d.y, 0, "degree"},
        {"degree 6", d.x, d.y, 6, "degree"},
        {"too few points", {0, 1, 2}, {1, 2, 3}, 3, "distinct"},
        {"lengths", d.x, {1, 2, 3}, 3, "length"},
    };
    for (const Case& c : cases) {
        try {
            SmoothingSpline sp(c.x, c.y, c.degree, 1.0);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << c.name << ": " << e.what();
        }
    }
    SmoothingSpline sp(d.x, d.y, 3, 1.0);
    EXPECT_THROW(sp.set_smoothing_factor(-1.0), ValueError);
    EXPECT_THROW(sp.set_smoothing_factor(std::nan("")), ValueError);
}

TEST(SmoothingSpline, UniformWeightsScaleTheFactor) {
    // fp carries w^2: weights 2 with 4 s give the spline of weights 1 with s.
    const Data d = rippled(90);
    const std::vector<double> twos(d.x.size(), 2.0);
    const SmoothingSpline plain(d.x, d.y, 3, 0.5);
    const SmoothingSpline weighted(d.x, d.y, 3, 2.0, twos);
    EXPECT_EQ(plain.knots(), weighted.knots());
    EXPECT_NEAR(weighted.residual(), 4.0 * plain.residual(), 1e-2 * weighted.residual());
    for (double x : {0.5, 3.3, 7.1}) {
        EXPECT_NEAR(plain(x), weighted(x), 1e-3) << x;
    }
    const std::vector<double> bad(d.x.size(), 0.0);
    EXPECT_THROW(SmoothingSpline(d.x, d.y, 3, 1.0, bad), ValueError);
}

TEST(SmoothingSpline, StaysCloseToFitpack) {
    // FITPACK (scipy's UnivariateSpline, constructed with the default factor,
    // then set_smoothing_factor) on 60 rippled points: knot count and values.
    struct Ref {
        int k;
        double s;
        std::size_t knots;
        double values[5];
    };
    const Ref refs[] = {
        {1, 0.3, 8, {0.3556282690, 0.8708150820, -0.8083998811, 0.1870131450, 0.2919097244}},
        {3, 0.3, 4, {0.3364622440, 0.9136412817, -0.7887796699, 0.1906068872, 0.3443490362}},
        {3, 0.1, 6, {0.3138603646, 0.9438741387, -0.8263548515, 0.2361189837, 0.2761465190}},
        {5, 0.3, 3, {0.3027112243, 0.9694584040, -0.8305215394, 0.1943870597, 0.3229125106}},
        {2, 0.2, 7, {0.3328525443, 0.9396315562, -0.8536989941, 0.2312467629, 0.3637862685}},
        {4, 0.2, 5, {0.2770308283, 1.0125424012, -0.8690692906, 0.1915687687, 0.3076995546}},
    };
    const double at[5] = {0.3, 1.7, 4.2, 6.6, 9.1};
    const Data d = rippled(60);
    for (const Ref& r : refs) {
        SmoothingSpline sp(d.x, d.y, r.k);
        sp.set_smoothing_factor(r.s);
        const std::size_t distinct_knots = sp.knots().size() - 2 * static_cast<std::size_t>(r.k);
        EXPECT_NEAR(static_cast<double>(distinct_knots), static_cast<double>(r.knots), 1.0)
            << r.k << " " << r.s;
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(sp(at[i]), r.values[i], 0.03) << r.k << " " << r.s << " at " << at[i];
        }
    }
}

// B-spline basis values of degree k at x (Cox-de Boor), all nc of them.
std::vector<double> basis_row(const std::vector<double>& t, int k, double x) {
    const std::size_t nt = t.size();
    std::size_t l = static_cast<std::size_t>(k);
    while (l + 1 < nt - static_cast<std::size_t>(k) - 1 && x >= t[l + 1]) {
        ++l;
    }
    std::vector<double> b(nt - 1, 0.0);
    b[l] = 1.0;
    for (int d = 1; d <= k; ++d) {
        for (std::size_t i = 0; i + static_cast<std::size_t>(d) + 1 < nt; ++i) {
            const std::size_t du = static_cast<std::size_t>(d);
            double v = 0.0;
            if (t[i + du] > t[i]) {
                v += (x - t[i]) / (t[i + du] - t[i]) * b[i];
            }
            if (t[i + du + 1] > t[i + 1]) {
                v += (t[i + du + 1] - x) / (t[i + du + 1] - t[i + 1]) * b[i + 1];
            }
            b[i] = v;
        }
    }
    b.resize(nt - static_cast<std::size_t>(k) - 1);
    return b;
}

TEST(SmoothingSpline, RefitOnKeptKnotsIsTheLeastSquaresSpline) {
    // Enough points per knot interval that a refit reuses the sums of the
    // intervals from the earlier fits: the result must still be the plain
    // least-squares spline on those knots.
    const Data d = rippled(6000);
    SmoothingSpline sp(d.x, d.y, 3, 40.0);
    const std::vector<double> t = sp.knots();
    ASSERT_GT(t.size(), 10u);
    const auto nc = static_cast<Eigen::Index>(t.size() - 4);
    Eigen::MatrixXd a(static_cast<Eigen::Index>(d.x.size()), nc);
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const std::vector<double> row = basis_row(t, 3, d.x[i]);
        for (Eigen::Index j = 0; j < nc; ++j) {
            a(static_cast<Eigen::Index>(i), j) = row[static_cast<std::size_t>(j)];
        }
    }
    const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(d.y.data(), a.rows());
    const Eigen::VectorXd c = a.colPivHouseholderQr().solve(y);
    const double fp = (a * c - y).squaredNorm();
    sp.set_smoothing_factor(fp);
    ASSERT_EQ(sp.knots(), t);
    EXPECT_NEAR(sp.residual(), fp, 1e-9 * fp);
    ASSERT_EQ(sp.coefficients().size(), static_cast<std::size_t>(nc));
    for (Eigen::Index j = 0; j < nc; ++j) {
        EXPECT_NEAR(sp.coefficients()[static_cast<std::size_t>(j)], c[j], 1e-9) << j;
    }
}

// A sine under deterministic Gaussian noise of deviation sigma (Box-Muller on
// a fixed Mersenne twister): the noise's sum of squares is near n sigma^2, so
// a factor far below it asks for nearly one knot per point.
Data noisy(int n, double sigma) {
    std::mt19937 gen(7);
    auto uniform = [&gen] { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
    Data d;
    for (int i = 0; i < n; ++i) {
        const double x = 20.0 * i / (n - 1);
        const double u = uniform();
        const double v = uniform();
        d.x.push_back(x);
        d.y.push_back(std::sin(x) + sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v));
    }
    return d;
}

void expect_proper_knots(const SmoothingSpline& sp, const Data& d, const std::string& label) {
    const auto& t = sp.knots();
    const auto k = static_cast<std::size_t>(sp.degree());
    ASSERT_GE(t.size(), 2 * k + 2) << label;
    ASSERT_LE(t.size(), d.x.size() + k + 1) << label;
    for (std::size_t i = 0; i <= k; ++i) {
        EXPECT_EQ(t[i], d.x.front()) << label;
        EXPECT_EQ(t[t.size() - 1 - i], d.x.back()) << label;
    }
    for (std::size_t i = k + 1; i + k + 1 < t.size(); ++i) {
        EXPECT_GT(t[i], t[i - 1]) << label << " knot " << i;
        EXPECT_LT(t[i], d.x.back()) << label << " knot " << i;
    }
}

TEST(SmoothingSpline, FactorsFarBelowTheNoiseMeetTheFactorAndStayBounded) {
    // Nearly one knot per point: the knots placed one by one can crowd the
    // system into numerical singularity at the higher degrees (quartic and
    // quintic once gave residuals near 1e170 and NaN here), and knots
    // crowded at the ends let the cubic swing to 1e4 times the data there.
    // Knots at the data points let the quadratic swing to 4-20 times the
    // data and the quartic to 1e3-5e4 times, or stall above s (fp 3.46 for
    // s 1, 0.023 for s 0.009): the last four rows.
    struct Case {
        int n;
        double sigma, s;
    };
    const Case cases[] = {{300, 0.3, 1.0},   {1000, 1.0, 10.0}, {1000, 1.0, 60.0}, {2000, 0.3, 10.0},
                          {2000, 1.0, 10.0}, {2000, 0.3, 0.1},  {5000, 0.1, 10.0}, {1000, 1.0, 1.0},
                          {5000, 1.0, 0.5},  {300, 1.0, 0.03},  {100, 0.3, 0.009}};
    for (const Case& c : cases) {
        const Data d = noisy(c.n, c.sigma);
        double ymax = 0.0;
        for (double v : d.y) {
            ymax = std::max(ymax, std::abs(v));
        }
        for (int k = 1; k <= 5; ++k) {
            const std::string label =
                std::to_string(c.n) + " points, s " + std::to_string(c.s) + ", degree " + std::to_string(k);
            SmoothingSpline sp(d.x, d.y, k);
            sp.set_smoothing_factor(c.s);
            EXPECT_NEAR(sp.residual(), c.s, 1e-3 * c.s) << label;
            expect_proper_knots(sp, d, label);
            double top = 0.0;
            for (std::size_t i = 0; i + 1 < d.x.size(); ++i) {
                for (int j = 0; j < 4; ++j) {
                    top = std::max(top, std::abs(sp(d.x[i] + 0.25 * j * (d.x[i + 1] - d.x[i]))));
                }
            }
            EXPECT_LT(top, 3.0 * ymax) << label;
            // The edge cases on the same data.
            sp.set_smoothing_factor(0.0);
            EXPECT_LT(sp.residual(), 1e-16 * c.n) << label;
            EXPECT_EQ(sp.knots().size(), d.x.size() + static_cast<std::size_t>(k) + 1) << label;
            sp.set_smoothing_factor(1e12);
            EXPECT_EQ(sp.knots().size(), static_cast<std::size_t>(2 * k + 2)) << label;
        }
    }
}

// The k-th derivative of the spline with coefficients c, one constant per
// knot interval t_k .. t_{nc} (the derivative recurrence on B-spline
// coefficients, k times).
std::vector<double> kth_derivative_pieces(const std::vector<double>& t, int k, std::vector<double> c) {
    for (int d = k; d >= 1; --d) {
        const std::size_t off = static_cast<std::size_t>(k - d) + 1;
        std::vector<double> next(c.size() - 1);
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            const double h = t[off + i + static_cast<std::size_t>(d)] - t[off + i];
            next[i] = h > 0.0 ? d * (c[i + 1] - c[i]) / h : 0.0;
        }
        c = std::move(next);
    }
    return c;
}

TEST(SmoothingSpline, SmoothingSolvesThePenalisedProblemOnItsKnots) {
    // With many knots, the spline must still be the minimiser of
    // p * fp + (sum of squared jumps of the k-th derivative) for one p:
    // D^T D c = p A^T (y - A c), with A the basis at the data and D the jumps.
    const Data d = noisy(600, 0.3);
    for (int k = 1; k <= 5; ++k) {
        SmoothingSpline sp(d.x, d.y, k);
        sp.set_smoothing_factor(10.0);
        const std::vector<double>& t = sp.knots();
        const auto nc = static_cast<Eigen::Index>(t.size()) - k - 1;
        ASSERT_GT(nc, 300) << k;
        Eigen::MatrixXd a(static_cast<Eigen::Index>(d.x.size()), nc);
        for (std::size_t i = 0; i < d.x.size(); ++i) {
            const std::vector<double> row = basis_row(t, k, d.x[i]);
            for (Eigen::Index j = 0; j < nc; ++j) {
                a(static_cast<Eigen::Index>(i), j) = row[static_cast<std::size_t>(j)];
            }
        }
        const Eigen::Index g = nc - k - 1;
        Eigen::MatrixXd jumps(g, nc);
        for (Eigen::Index j = 0; j < nc; ++j) {
            std::vector<double> unit(static_cast<std::size_t>(nc), 0.0);
            unit[static_cast<std::size_t>(j)] = 1.0;
            const std::vector<double> pieces = kth_derivative_pieces(t, k, unit);
            for (Eigen::Index q = 0; q < g; ++q) {
                jumps(q, j) = pieces[static_cast<std::size_t>(q + 1)] - pieces[static_cast<std::size_t>(q)];
            }
        }
        const Eigen::VectorXd c = Eigen::Map<const Eigen::VectorXd>(sp.coefficients().data(), nc);
        const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(d.y.data(), a.rows());
        EXPECT_NEAR((y - a * c).squaredNorm(), sp.residual(), 1e-9 * sp.residual()) << k;
        const Eigen::VectorXd u = a.transpose() * (y - a * c);
        const Eigen::VectorXd v = jumps.transpose() * (jumps * c);
        const double p = u.dot(v) / u.squaredNorm();
        EXPECT_GT(p, 0.0) << k;
        EXPECT_LT((v - p * u).norm(), 1e-6 * v.norm()) << k;
    }
}

TEST(SmoothingSpline, OnTheSameKnotsLargerFactorsAreSmoother) {
    // A larger factor keeps the knots found for a smaller one, and on fixed
    // knots the sum of squared jumps of the k-th derivative falls as s
    // grows. (Fresh fits for nearby factors may stop at different knots,
    // whose jump sums need not be in order.)
    const Data d = rippled(120);
    for (int k = 1; k <= 5; ++k) {
        SmoothingSpline sp(d.x, d.y, k, 0.02);
        const std::vector<double> knots = sp.knots();
        double previous = std::numeric_limits<double>::infinity();
        for (double s = 0.02; s < 1.5; s *= 1.1) {
            sp.set_smoothing_factor(s);
            ASSERT_EQ(sp.knots(), knots) << k << " " << s;
            EXPECT_NEAR(sp.residual(), s, 1e-3 * s) << k << " " << s;
            const std::vector<double> pieces = kth_derivative_pieces(sp.knots(), k, sp.coefficients());
            double jumps = 0.0;
            for (std::size_t q = 0; q + 1 < pieces.size(); ++q) {
                jumps += (pieces[q + 1] - pieces[q]) * (pieces[q + 1] - pieces[q]);
            }
            EXPECT_LT(jumps, previous) << k << " " << s;
            previous = jumps;
        }
    }
}

}  // namespace
}  // namespace pravix::numerics
