/*
 * Pins how the fit records can be built and what they hold before anything is set. The
 * compile-time assertions try constructors on prefixes of one list of argument types, so a changed
 * signature stops the build. The tests then read a built request, compare freshly made records
 * with literal defaults, and write to one instance to prove another is untouched. The last tests
 * cover named-field construction and the constants for open origins and view modes.
 */
#include "core/model/fit_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "core/model/open_origins_and_view_modes.hpp"

namespace pravix {
namespace {

// The 25 inputs a fit request cannot do without, in declaration order.
using RequiredArgs = std::tuple<XYData, std::string, ModelFunction, OptArray, ModelFunction, OptArray,
                                std::vector<std::string>, std::vector<Number>, std::string, OptBounds,
                                std::int64_t, std::int64_t, std::int64_t, std::int64_t, bool, std::int64_t,
                                bool, bool, bool, bool, std::string, bool, bool, double, double>;

// Expands the indices into the tuple's element types and asks whether FitRequest accepts exactly
// those arguments. Indices 0 and 1, for example, ask about FitRequest(XYData, std::string).
template <typename Tuple, std::size_t... I>
constexpr bool constructible_from_first(std::index_sequence<I...>) {
    return std::is_constructible_v<FitRequest, std::tuple_element_t<I, Tuple>...>;
}
// Turns N into the indices 0 to N-1, which the helper above needs as a deduced pack. N may be at
// most 25: a larger one indexes past the tuple and fails to compile instead of giving false.
template <std::size_t N>
constexpr bool request_from_first() {
    return constructible_from_first<RequiredArgs>(std::make_index_sequence<N>{});
}

// Guards the list itself: with a type added or dropped, the counts 25 and 24 below would no longer
// mean a full request and one argument short of it.
static_assert(std::tuple_size_v<RequiredArgs> == 25);
static_assert(request_from_first<25>(), "25 inputs build a request");
// Spelled out because RequiredArgs ends before the two optional flags.
static_assert(
    std::is_constructible_v<FitRequest, XYData, std::string, ModelFunction, OptArray, ModelFunction, OptArray,
                            std::vector<std::string>, std::vector<Number>, std::string, OptBounds,
                            std::int64_t, std::int64_t, std::int64_t, std::int64_t, bool, std::int64_t, bool,
                            bool, bool, bool, std::string, bool, bool, double, double, bool, bool>,
    "the two band flags may follow");
// Drops only the last double. Giving that parameter a default value would make this assertion
// fail.
static_assert(!request_from_first<24>(), "every one of the 25 is required");
static_assert(!request_from_first<1>());
static_assert(!std::is_default_constructible_v<FitRequest>);
static_assert(!std::is_default_constructible_v<FitBandResult>);
static_assert(std::is_constructible_v<FitBandResult, Array>);
static_assert(!std::is_default_constructible_v<FitComparison>);
// A comparison needs both of its arrays, so one alone must be refused, unlike the band result
// above, which is built from a single array.
static_assert(!std::is_constructible_v<FitComparison, Array>);
static_assert(std::is_constructible_v<FitComparison, Array, Array>);

// The arguments are positional and follow RequiredArgs. Several neighbours share a type, so two
// swapped integers or flags would still compile. Both band flags are left out on purpose, for the
// test below to see their defaults.
FitRequest make_request() {
    return FitRequest(XYData{{1.0, 2.0}, {3.0, 4.0}}, "n=1 Polynomial", {}, std::nullopt, {}, std::nullopt,
                      {"a", "b"}, {Number{std::int64_t{1}}, Number{1.0}}, "", std::nullopt, 0, 0, 2,
                      FIT_TYPE_LM, false, SIGMA_MODE_RELATIVE, false, false, false, false, "95% Confidence",
                      false, true, 10.0, 10.0);
}

TEST(FitRecords, RequestWithTwentyFiveFieldsHasBandFlagsOff) {
    const FitRequest req = make_request();
    EXPECT_FALSE(req.show_prediction_bounds);
    EXPECT_FALSE(req.show_functional_bounds);
    EXPECT_EQ(req.xydata.rows(), 2u);
    EXPECT_EQ(req.high_limit, 2);
    EXPECT_EQ(req.prediction_text, "95% Confidence");
    // Start values keep integer vs double.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(req.coefficients[0]));
    // 1 and 1.0 are equal as numbers, so the tests ask which alternative is held rather than
    // compare values.
    EXPECT_TRUE(std::holds_alternative<double>(req.coefficients[1]));
}

TEST(FitRecords, DefaultFitData) {
    const FitData d;
    // Pointers let one loop visit the members themselves without copying them. Each must be
    // absent, which is not the same as holding an empty array.
    for (const OptArray* a : {&d.x, &d.y, &d.xweights, &d.yweights, &d.delx, &d.dely, &d.delxweights,
                              &d.delyweights, &d.exx, &d.exy, &d.exxweights, &d.exyweights}) {
        EXPECT_FALSE(a->has_value());
    }
    EXPECT_FALSE(d.xerr_enabled || d.is_xwted || d.is_ywted || d.trial || d.fitted_flag);
    EXPECT_EQ(d.errs_bounds, (std::array<bool, 6>{}));
    EXPECT_TRUE(d.coeffs.empty());
    EXPECT_FALSE(d.bounds.has_value());
    EXPECT_EQ(d.nparams, 3);
    EXPECT_EQ(d.filename, "");
    EXPECT_EQ(d.left_margin, 10.0);
    EXPECT_EQ(d.right_margin, 10.0);
    EXPECT_TRUE(d.scalefit);
    EXPECT_FALSE(d.source_is_pravix_text);
    EXPECT_FALSE(d.intlow[0] || d.intlow[1] || d.inthigh[0] || d.inthigh[1]);
    EXPECT_FALSE(d.vlines);
    EXPECT_EQ(d.vlabel, "");
    EXPECT_EQ(d.fit_record, FitRecord{});

    // The mapping inside a new FitData is not the default ColumnMapping: its column count is 0
    // instead of 2, which makes it false and gives it size 0.
    const ColumnMapping& m = d.colorder;
    EXPECT_EQ(m.x_col, 0);
    EXPECT_EQ(m.y_col, 1);
    EXPECT_FALSE(m.yerr_col || m.xerr_col);
    EXPECT_EQ(m.total_cols, 0);
    EXPECT_FALSE(m.reordered || m.has_header);
    EXPECT_FALSE(static_cast<bool>(m));
    EXPECT_EQ(m.size(), 0u);
    EXPECT_FALSE(m.uses_manual_selection());
}

TEST(FitRecords, DefaultsAreFreshPerInstance) {
    FitData a;
    const FitData b;
    a.errs_bounds[0] = true;
    a.intlow[0] = 4;
    a.inthigh[0] = 9;
    a.colorder.total_cols = 4;
    a.fit_record.letters.push_back("a");
    // Works without assigning first, because default coefficients are a present, empty vector.
    a.fit_record.coefficients->push_back(Number{1.0});
    EXPECT_EQ(b.errs_bounds, (std::array<bool, 6>{}));
    EXPECT_FALSE(b.intlow[0] || b.inthigh[0]);
    EXPECT_EQ(b.colorder.total_cols, 0);
    EXPECT_TRUE(b.fit_record.letters.empty());
    EXPECT_TRUE(b.fit_record.coefficients->empty());
    // This FitData is built after the writes to a, so it would differ from b if those writes had
    // reached a shared default.
    EXPECT_EQ(FitData{}, b);
}

TEST(FitRecords, DefaultFitRecordMappingAndResults) {
    const FitRecord r;
    EXPECT_EQ(r.function_name, "");
    EXPECT_EQ(r.custom_function, "");
    EXPECT_TRUE(r.letters.empty());
    EXPECT_FALSE(r.fitted_parameters || r.low_limit || r.high_limit);
    // Stops the test here if the optional is absent, since the next line dereferences it.
    ASSERT_TRUE(r.coefficients.has_value());
    EXPECT_TRUE(r.coefficients->empty());
    EXPECT_FALSE(r.absolute_sigma);
    EXPECT_EQ(r.fit_type, 0);

    const ColumnMapping m;
    EXPECT_EQ(m.total_cols, 2);
    // The size is not the column count: a count of 2 gives 6.
    EXPECT_EQ(m.size(), 6u);
    EXPECT_TRUE(static_cast<bool>(m));

    const FitResult res;
    EXPECT_FALSE(res.fitted);
    EXPECT_FALSE(res.status_text || res.report_html || res.fit_x || res.fit_y || res.resid_x || res.resid_y ||
                 res.bands || res.comparison);

    const FitBandResult bands(Array{1.0, 2.0});
    EXPECT_EQ(bands.smoothx, (Array{1.0, 2.0}));
    EXPECT_FALSE(bands.lower_pred || bands.upper_pred || bands.lower_func || bands.upper_func);
    EXPECT_FALSE(bands.show_prediction || bands.show_functional);
    EXPECT_EQ(bands.confidence, 0.0);
    EXPECT_EQ(bands.linewidth, 1.0);

    const FitComparison cmp(Array{1.0}, Array{2.0});
    EXPECT_EQ(cmp.label, "");
    EXPECT_EQ(cmp.linewidth, 1.0);
}

TEST(FitRecords, BuiltFromNamedFields) {
    // The form reset gives only the extension factors; the rest keep their defaults.
    const FitData reset{.left_margin = 5.0, .right_margin = 8.0};
    EXPECT_EQ(reset.left_margin, 5.0);
    EXPECT_EQ(reset.right_margin, 8.0);
    EXPECT_EQ(reset.nparams, 3);
    EXPECT_EQ(reset.colorder.total_cols, 0);

    ColumnMapping chosen{
        .x_col = 2, .y_col = 0, .yerr_col = 1, .xerr_col = std::nullopt, .total_cols = 3, .has_header = true};
    chosen.reordered = true;
    // The positional order ends with total_cols, reordered, has_header, so the first true is the
    // flag set after construction.
    EXPECT_EQ(chosen, (ColumnMapping{2, 0, 1, std::nullopt, 3, true, true}));
}

TEST(FitRecords, SharedConstants) {
    // Compared with literal numbers, so renumbering a constant fails here.
    EXPECT_EQ(OPEN_FROM_DIALOG, 0);
    EXPECT_EQ(OPEN_FROM_EDITOR, 1);
    EXPECT_EQ(OPEN_FROM_DATA_REMOVAL, 2);
    EXPECT_EQ(OPEN_FROM_RECENT, 3);
    EXPECT_EQ(VIEW_MODE_LINE1, "line1");
    EXPECT_EQ(VIEW_MODE_LINE2, "line2");
    EXPECT_EQ(VIEW_MODE_BOTH, "both");
    // A view mode read from elsewhere compares by its text.
    const std::string read_back = std::string("li") + "ne2";
    // The text is joined at run time and has its own storage, so only a comparison of characters
    // can succeed.
    EXPECT_EQ(read_back, VIEW_MODE_LINE2);
    EXPECT_NE(read_back, VIEW_MODE_LINE1);
}

}  // namespace
}  // namespace pravix
