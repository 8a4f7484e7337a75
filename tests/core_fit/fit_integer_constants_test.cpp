// Integer constants in formula models (their derivatives against the
// model's differences are in fit_derivative_test.cpp): a mid-size fit, which
// takes the exact derivatives, gives the answer of a small one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/formula/derivative.hpp"
#include "core/formula/model.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/least_squares.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using formula::ModelDerivative;

// Constant parts are worked once when the derivatives are made, quietly:
// their warnings come with the model's own calls.
TEST(FitIntegerConstants, ConstantPartsRaiseNoWarningWhenTheDerivativesAreMade) {
    const formula::WarningCapture capture;
    const ModelFunction warns =
        formula::build_function_model("a*x+b*exp(1000)/exp(1000)", {"a", "b"}).first.function();
    EXPECT_TRUE(ModelDerivative::of(warns));
    EXPECT_TRUE(capture.empty());
}

// The 100 points of a line, and the same points 50 times over: the same
// least-squares answer, the larger fit through the exact derivatives.
TEST(FitIntegerConstants, MidSizeFitGivesTheSmallFitsAnswer) {
    const std::string formula = "a*x*(2**53+1-2**53)+b";
    const auto spec = [&](std::size_t copies) {
        fit_test::Spec s;
        s.function_name = formula;
        s.models = fit_test::formula_models(formula, {"a", "b"});
        const Array base = fit_test::linear_grid(0.0, 10.0, 100);
        for (std::size_t k = 0; k < copies; ++k) {
            for (std::size_t i = 0; i < base.size(); ++i) {
                s.x.push_back(base[i]);
                s.y.push_back(2.0 * base[i] + 1.0 + 0.05 * std::sin(12.9898 * static_cast<double>(i)));
            }
        }
        return s;
    };
    const fit_test::Spec small = spec(1);
    const fit_test::Spec large = spec(50);
    ASSERT_GE(large.x.size(), numerics::kMidSizeRows);
    ASSERT_TRUE(ModelDerivative::of(large.models.function));
    fit_test::FitRun small_run(small);
    ASSERT_TRUE(small_run.result().fitted) << small_run.result().status_text.value_or("");
    const Array want = *small_run.fit->_popt;
    EXPECT_NEAR(want[0], 2.0, 1e-2);
    Array got[2];
    for (int k = 0; k < 2; ++k) {
        const numerics::ParallelThreadsScope pool(k == 0 ? 1 : 8);
        fit_test::FitRun run(large);
        ASSERT_TRUE(run.result().fitted) << run.result().status_text.value_or("");
        got[k] = *run.fit->_popt;
    }
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_NEAR(got[0][j], want[j], 1e-9 * std::abs(want[j])) << "p" << j;
        EXPECT_EQ(std::memcmp(&got[0][j], &got[1][j], sizeof(double)), 0) << "p" << j;
    }
}

}  // namespace
}  // namespace pravix::fit
