// The copies of the numeric kernels built for each vector set give the same
// bits: exp, sin and cos, the exact derivatives, their weighing and the
// blocked QR fold of a mid-size Jacobian, and a whole fit through them, on
// every set this processor runs; sin and cos those of scalar arithmetic
// without fused multiply-adds, which rounds alike on every processor.

#include <gtest/gtest.h>
#include <sleef.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/fit/fit_numerics.hpp"
#include "core/formula/derivative.hpp"
#include "core/formula/fast_math.hpp"
#include "core/formula/fast_math_simd.hpp"
#include "core/formula/model.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/least_squares_steps.hpp"
#include "core/numerics/residuals.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using formula::detail::VectorIsa;

// What one set gives; the first set's is what the others must give.
template <class T>
std::vector<std::pair<VectorIsa, T>> on_every_set(const auto& work) {
    std::vector<std::pair<VectorIsa, T>> out;
    const VectorIsa saved = formula::detail::vector_isa();
    for (const VectorIsa isa : {VectorIsa::sse2, VectorIsa::avx2, VectorIsa::avx512}) {
        if (formula::detail::set_vector_isa(isa)) {
            out.emplace_back(isa, work());
        }
    }
    formula::detail::set_vector_isa(saved);
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

template <class T>
void expect_same_bits(const std::vector<std::pair<VectorIsa, T>>& got, const std::string& what) {
    ASSERT_FALSE(got.empty());
    for (const auto& [isa, v] : got) {
        EXPECT_TRUE(same_bits(v, got.front().second))
            << what << ": " << formula::detail::vector_isa_name(isa) << " against "
            << formula::detail::vector_isa_name(got.front().first);
    }
}

std::vector<double> matrix_values(const Eigen::MatrixXd& m) {
    return {m.data(), m.data() + m.size()};
}

TEST(VectorSets, ExpGivesTheSameBitsOnEverySet) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-745.0, 745.0);
    std::vector<double> x(4099);
    for (double& v : x) {
        v = u(gen);
    }
    const auto got = on_every_set<std::vector<double>>([&] {
        std::vector<double> y(x.size());
        formula::detail::exp_block(x.data(), y.data(), x.size());
        return y;
    });
    expect_same_bits(got, "exp");
}

// One lane of plain scalar doubles: arithmetic that no processor rounds
// otherwise.
using OneLane = double __attribute__((vector_size(8)));
using OneLaneBits = long long __attribute__((vector_size(8)));

template <bool kCos>
double small_kernel_in_one_lane(double v) {
    return formula::detail::simd::sin_cos_small<OneLane, OneLaneBits, kCos>(OneLane{v})[0];
}

// Below 15 the program's own kernel, against its arithmetic in one lane of
// scalar doubles; from there SLEEF's, in each of the ways it reduces (below
// 1e14, beyond), against its scalar C variant, which has no fused
// multiply-add. SLEEF's FMA variants, which it picks itself on a processor
// with FMA, give other bits for about one argument in 2000.
TEST(VectorSets, SinAndCosGiveTheBitsOfEveryProcessorOnEverySet) {
    std::mt19937_64 gen(8);
    std::uniform_real_distribution<double> small(-15.0, 15.0);
    std::uniform_real_distribution<double> exponent(1.2, 300.0);
    std::vector<double> x;
    for (int i = 0; i < 40000; ++i) {
        x.push_back(small(gen));
    }
    for (int i = 0; i < 40003; ++i) {
        const double m = std::pow(10.0, exponent(gen));
        x.push_back(i % 2 == 0 ? m : -m);
    }
    struct Function {
        const char* name;
        void (*block)(const double*, double*, std::size_t);
        double (*small)(double);
        double (*sleef)(double);
    };
    for (const Function& f : {Function{"sin", formula::detail::sin_block, small_kernel_in_one_lane<false>,
                                       [](double v) -> double { return Sleef_sind1_u10purec(v); }},
                              Function{"cos", formula::detail::cos_block, small_kernel_in_one_lane<true>,
                                       [](double v) -> double { return Sleef_cosd1_u10purec(v); }}}) {
        std::vector<double> want(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            want[i] = std::fabs(x[i]) < 15.0 ? f.small(x[i]) : f.sleef(x[i]);
        }
        const auto got = on_every_set<std::vector<double>>([&] {
            std::vector<double> y(x.size());
            f.block(x.data(), y.data(), x.size());
            return y;
        });
        expect_same_bits(got, f.name);
        for (const auto& [isa, y] : got) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                differ += std::memcmp(&y[i], &want[i], sizeof(double)) != 0 ? 1 : 0;
            }
            EXPECT_EQ(differ, 0U) << f.name << ": " << formula::detail::vector_isa_name(isa)
                                  << " against the scalar arithmetic";
        }
    }
}

// Every operation and function, at points from -3 to 3 (blocks and a
// short last one).
TEST(VectorSets, ExactDerivativesGiveTheSameBitsOnEverySet) {
    const std::vector<std::string> names{"a", "b", "c"};
    const std::vector<double> p{1.3, 0.7, 0.4};
    const Array x = fit_test::linear_grid(-3.0, 3.0, 777);
    for (const char* formula :
         {"a*exp(-(x-b)^2/(2*c^2))+c/(1+(a*x)^2)", "sqrt(a*x*x+b)+log(b+x*x)+log10(c+x*x)-x^a",
          "tan(c*x)+arctan(b*x)+arcsin(c*x/3)+arccos(c*x/4)", "sinh(a*x)+cosh(b*x)+tanh(c*x)-abs(a*x-b)",
          "arcsinh(a*x)+arccosh(b+x^2+1)+arctanh(c*x/3)", "(a+x*x)**(b*x)*c-a*b/c+sin(a*x)*cos(b*x)"}) {
        const ModelFunction f = formula::build_function_model(formula, names).first.function();
        const auto d = formula::ModelDerivative::of(f);
        ASSERT_TRUE(d) << formula;
        const auto got = on_every_set<std::vector<double>>([&] {
            std::vector<double> jac(x.size() * p.size());
            (*d)(x, p, jac.data(), x.size());
            return jac;
        });
        expect_same_bits(got, formula);
    }
}

// The weighed exact Jacobian of a mid-size fit and the R factor folded
// from it by blocks, and the QR fold of a plain matrix.
TEST(VectorSets, WeighingAndTheQrFoldGiveTheSameBitsOnEverySet) {
    const std::size_t n = numerics::kMidSizeRows + 904;
    const Array x = fit_test::linear_grid(-5.0, 5.0, n);
    const std::vector<std::string> names{"a", "b", "c", "d"};
    const ModelFunction f =
        formula::build_function_model("a*exp(-(x-b)^2/(2*c^2))+d*x", names).first.function();
    const auto d = formula::ModelDerivative::of(f);
    ASSERT_TRUE(d);
    Array y(n), sigma(n);
    f(x, std::vector<double>{2.0, 0.3, 1.1, 0.2}, y);
    for (std::size_t i = 0; i < n; ++i) {
        sigma[i] = 0.05 + 0.01 * std::abs(y[i]);
        y[i] += sigma[i] * std::sin(12.9898 * static_cast<double>(i));
    }
    numerics::detail::WeightedResiduals residuals(f, numerics::CurveFitData{x, y, sigma});
    residuals.use_jacobian([&d](std::span<const double> xs, std::span<const double> p, double* jac,
                                std::size_t ld) { (*d)(xs, p, jac, ld); });
    const Eigen::VectorXd p = Eigen::Vector4d(1.8, 0.2, 1.0, 0.1);
    Eigen::VectorXd f0;
    ASSERT_TRUE(residuals.evaluate(p, f0));
    const Eigen::VectorXd open = Eigen::VectorXd::Constant(4, std::numeric_limits<double>::infinity());
    const auto got = on_every_set<std::vector<double>>([&] {
        Eigen::MatrixXd jac;
        Eigen::MatrixXd raug;
        const int calls = residuals.evaluations();
        residuals.forward_jacobian(p, f0, -open, open, jac, raug);
        EXPECT_EQ(residuals.evaluations(), calls + 1);  // the exact derivatives, not differences
        std::vector<double> v = matrix_values(jac);
        const std::vector<double> r = matrix_values(raug);
        v.insert(v.end(), r.begin(), r.end());
        return v;
    });
    expect_same_bits(got, "weighed Jacobian and its R");

    std::mt19937_64 gen(11);
    std::normal_distribution<double> g;
    Eigen::MatrixXd a(3000, 7);
    for (Eigen::Index i = 0; i < a.size(); ++i) {
        a.data()[i] = g(gen);
    }
    const auto folded = on_every_set<std::vector<double>>(
        [&] { return matrix_values(numerics::detail::wide_rows_r(a, 13, 2900)); });
    expect_same_bits(folded, "QR fold");
}

// A mid-size fit by exact derivatives: parameters and covariance.
TEST(VectorSets, AFitGivesTheSameBitsOnEverySet) {
    const std::size_t n = 5000;
    const Array x = fit_test::linear_grid(-5.0, 5.0, n);
    const std::vector<std::string> names{"a1", "b1", "c1", "a2", "b2", "c2", "d"};
    const ModelFunction f =
        formula::build_function_model("a1*exp(-(x-b1)^2/(2*c1^2))+a2/(1+((x-b2)/c2)^2)+d", names)
            .first.function();
    ASSERT_TRUE(detail::model_derivative(f, n, names.size()));
    Array y(n), sigma(n, 0.02);
    f(x, std::vector<double>{3.0, -2.0, 0.5, 5.0, 0.5, 0.8, 0.3}, y);
    for (std::size_t i = 0; i < n; ++i) {
        y[i] += 0.02 * std::sin(12.9898 * static_cast<double>(i));
    }
    const std::vector<double> p0{2.5, -1.8, 0.6, 4.5, 0.6, 0.7, 0.0};
    const std::vector<double> lower(7, -std::numeric_limits<double>::infinity());
    const std::vector<double> upper(7, std::numeric_limits<double>::infinity());
    for (const bool bounded : {false, true}) {
        const auto got = on_every_set<std::vector<double>>([&] {
            const detail::CurveFitOutcome out =
                detail::curve_fit(f, x, y, sigma, p0, false, bounded, lower, upper);
            std::vector<double> v = out.params;
            const std::vector<double> c = matrix_values(out.covariance);
            v.insert(v.end(), c.begin(), c.end());
            return v;
        });
        expect_same_bits(got, bounded ? "bounded fit" : "fit");
        EXPECT_NEAR(got.front().second[0], 3.0, 0.01);
    }
}

}  // namespace
}  // namespace pravix::fit
