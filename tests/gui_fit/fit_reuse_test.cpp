// The inputs a kept fit outcome is matched by: equal points match whatever
// array holds them, a change of any one value does not.

#include <gtest/gtest.h>

#include "mainwindow/fit_reuse.hpp"

namespace pravix {
namespace {

// A request over `x`, `y` and sigma-y `sy`, with no model.
FitRequest request_of(const Array& x, const Array& y, const Array& sy) {
    return FitRequest(XYData{x, y}, "a*x+b", {}, sy, {}, std::nullopt, {"a", "b"},
                      {Number{std::int64_t{1}}, Number{std::int64_t{1}}}, "", std::nullopt, 0, 0,
                      static_cast<std::int64_t>(x.size()), FIT_TYPE_LM, false, SIGMA_MODE_RELATIVE, true,
                      false, false, false, "95% Confidence", false, true, 10.0, 10.0);
}

TEST(FitRunInputs, MatchEqualPointsAndNoticeAnyChangedValue) {
    // Long enough to be digested in many blocks, the last one short.
    constexpr std::size_t n = 300'001;
    Array x(n), y(n), sy(n, 0.5);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i);
        y[i] = 2.0 * static_cast<double>(i) + 1.0;
    }
    FitData line;
    const std::array<const FitData*, 2> lines{&line, &line};
    const auto inputs = [&](const Array& xs, const Array& ys, const Array& sys) {
        return fit_run_inputs(request_of(xs, ys, sys), {}, lines, "preset");
    };
    const auto first = inputs(x, y, sy);
    ASSERT_TRUE(first.has_value());
    // The same values in other arrays.
    EXPECT_EQ(inputs(Array(x), Array(y), Array(sy)), first);

    struct Case {
        const char* what;
        int array;  // 0 x, 1 y, 2 sigma-y
        std::size_t at;
    };
    const Case cases[] = {
        {"first x", 0, 0},
        {"x inside a middle block", 0, 150'001},
        {"last y", 1, n - 1},
        {"y at a block's start", 1, 65'536},
        {"sigma-y in the short last block", 2, 299'999},
    };
    for (const Case& c : cases) {
        std::array<Array, 3> a{x, y, sy};
        a[static_cast<std::size_t>(c.array)][c.at] += 1e-9;
        EXPECT_NE(inputs(a[0], a[1], a[2]), first) << c.what;
    }
    // Two values swapped between blocks: each block's digest is placed.
    Array swapped = y;
    std::swap(swapped[10], swapped[200'000]);
    EXPECT_NE(inputs(x, swapped, sy), first);
    // No sigma-y differs from sigma-y.
    EXPECT_NE(
        fit_run_inputs(request_of(x, y, sy), {}, lines, "preset"),
        fit_run_inputs(FitRequest(XYData{x, y}, "a*x+b", {}, std::nullopt, {}, std::nullopt, {"a", "b"},
                                  {Number{std::int64_t{1}}, Number{std::int64_t{1}}}, "", std::nullopt, 0, 0,
                                  static_cast<std::int64_t>(n), FIT_TYPE_LM, false, SIGMA_MODE_RELATIVE, true,
                                  false, false, false, "95% Confidence", false, true, 10.0, 10.0),
                       {}, lines, "preset"));
}

}  // namespace
}  // namespace pravix
