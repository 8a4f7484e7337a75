// The fit report: the worked example character for character, the headers
// of each weighting, the metric lines and the texts taken from the request.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::Spec;
using fit_test::worked_example;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With five points and two parameters, three degrees of freedom remain. By hand, the residual
// variance is 0.107 / 3, and the slope's standard error is sqrt(0.107 / 3 / 10) = 0.0597, since
// the squared distances of x from its mean sum to 10.
TEST(FitReport, WorkedExampleIsExact) {
    FitRun run(worked_example());
    const FitResult& r = run.result();
    ASSERT_TRUE(r.fitted);
    ASSERT_TRUE(r.report_html);
    // The figures follow from the fitted line. The integral over the X-range is 1.99 * (25 - 1) /
    // 2 + 0.05 * 4 = 24.08, adjusted R-squared is 1 - 0.0026947 * 4 / 2 = 0.99461, and a bracket
    // is the value minus and plus its half-width, 1.990 - 0.190 = 1.800. The string is compared
    // whole, so a changed space, line break or rounding fails here.
    const std::string expected =
        "<b>Fitting function:</b><br><br>y = a*x+b<br><br>"
        "----------------<br><br>Coefficients with errors to 95% Confidence:"
        "<br><br><b>a</b>\u202F=\u202F1.990e+00 \u00B1 1.901e-01  (1.800e+00 , 2.180e+00)"
        "<br><br><b>b</b>\u202F=\u202F5.000e-02 \u00B1 6.304e-01  (-5.804e-01 , 6.804e-01)"
        "<br><br>----------------<br><br>"
        "Initialising parameters : (1, 1)<br><br>X-range : (1.0000e+00 , 5.0000e+00)<br><br>"
        "Definite Integral : 2.408e+01<br><br>----------------<br><br>"
        "R-squared (Y) : 0.99731<br><br>Adjusted R-squared (Y) : 0.99461<br><br>SSE : 0.10700";
    EXPECT_EQ(*r.report_html, expected);
    // The status text stays unset for a valid fit; a negative R-squared, tested further down, sets
    // it.
    EXPECT_FALSE(r.status_text);

    // The numbers behind the text.
    const Fit& f = *run.fit;
    ASSERT_TRUE(f._popt && f._sigma);
    EXPECT_NEAR((*f._popt)[0], 1.99, 1e-9);
    EXPECT_NEAR((*f._popt)[1], 0.05, 1e-9);
    // These are half-widths of the 95% interval, not standard errors: 0.0597 * 3.1824 = 0.190061
    // for the slope, with the t factor for 3 degrees of freedom.
    EXPECT_NEAR((*f._sigma)[0], 0.190061, 1e-6);
    EXPECT_NEAR((*f._sigma)[1], 0.630360, 1e-6);

    // Curve, residuals and the line's record.
    ASSERT_TRUE(r.fit_x && r.fit_y && r.resid_x && r.resid_y);
    EXPECT_EQ(r.fit_x->size(), 5000u);
    // Both ends are compared exactly, so the grid must land on the first and last data x without
    // rounding drift.
    EXPECT_EQ(r.fit_x->front(), 1.0);
    EXPECT_EQ(r.fit_x->back(), 5.0);
    EXPECT_EQ(*r.resid_x, (Array{1, 2, 3, 4, 5}));
    // A residual is data minus model: at x = 1 the line gives 1.99 + 0.05 = 2.04 against a
    // measured 2.1.
    EXPECT_NEAR((*r.resid_y)[0], 2.1 - 2.04, 1e-9);
    EXPECT_FALSE(r.bands);
    EXPECT_FALSE(r.comparison);
    // The run writes its outcome into the line it fitted, so later users of the line depend on
    // this record and not on the Fit object.
    const FitData& line = run.lines[0];
    EXPECT_TRUE(line.fitted_flag);
    EXPECT_EQ(line.fit_record.function_name, "a*x+b");
    EXPECT_EQ(line.fit_record.letters, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(line.fit_record.fitted_parameters);
    EXPECT_NEAR((*line.fit_record.fitted_parameters)[0], 1.99, 1e-9);
    // The record keeps the start values here, still as integers, while the solved values go to
    // fitted_parameters. The integer type matters for the report, which prints (1, 1) and not
    // (1.0, 1.0).
    EXPECT_EQ(line.fit_record.coefficients, (std::vector<Number>{std::int64_t{1}, std::int64_t{1}}));
    EXPECT_EQ(line.fit_record.low_limit, 0);
    // The limits are row indices with an exclusive end, so 0 and 5 cover all five points.
    EXPECT_EQ(line.fit_record.high_limit, 5);
    EXPECT_FALSE(line.fit_record.absolute_sigma);
}

TEST(FitReport, HeaderNamesTheWeighting) {
    struct Case {
        const char* name;
        bool y_weighted, x_weighted;
        const char* header;
    };
    // Both error arrays are present in every case, so only the two flags choose the header. The
    // unweighted header has a small f in "function", the weighted ones a capital F.
    const Case cases[] = {
        {"unweighted", false, false, "<b>Fitting function:</b><br><br>y = a*x+b<br><br>"},
        {"y", true, false, "<b>Y Weighted Fit</b><br><br><b>Fitting Function:</b><br><br>y = a*x+b<br><br>"},
        {"x", false, true, "<b>X Weighted Fit</b><br><br><b>Fitting Function:</b><br><br>y = a*x+b<br><br>"},
        {"x and y", true, true,
         "<b>X and Y Weighted Fit</b><br><br><b>Fitting Function:</b><br><br>y = a*x+b<br><br>"},
    };
    for (const Case& c : cases) {
        Spec s = worked_example();
        s.yerror = Array{0.1, 0.2, 0.1, 0.2, 0.1};
        s.xerror = Array{0.05, 0.05, 0.05, 0.05, 0.05};
        s.y_weighted = c.y_weighted;
        s.x_weighted = c.x_weighted;
        FitRun run(s);
        ASSERT_TRUE(run.result().report_html) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(run.result().report_html->rfind(c.header, 0), 0u)
            << c.name << ": " << *run.result().report_html;
    }
}

TEST(FitReport, CatalogueDescriptionAndStartValues) {
    Spec s;
    s.x = {0, 1, 2, 3, 4, 5};
    s.y = {1.1, 1.9, 5.2, 9.8, 17.1, 26.2};
    // When the name is not the formula itself, the report prints the name first and then the
    // formula from info after "y = ". In the worked example the name is the formula, and it
    // appears once.
    s.function_name = "n=2 Polynomial";
    s.info = "a*x^2+b*x+c";
    s.letters = {"a", "b", "c"};
    // These are doubles, so 1.0 keeps its decimal point in the report and 1e-05 is printed with an
    // exponent.
    s.coefficients = {2.5, 1.0, 1e-05};
    s.models = fit_test::formula_models("a*x^2+b*x+c", s.letters);
    FitRun run(s);
    const std::string& html = *run.result().report_html;
    EXPECT_EQ(html.rfind("<b>Fitting function:</b><br><br>n=2 Polynomial<br><br>y = a*x^2+b*x+c<br><br>", 0),
              0u);
    EXPECT_NE(html.find("Initialising parameters : (2.5, 1.0, 1e-05)<br><br>"), std::string::npos);

    // The start values are printed as a Python tuple, which needs a trailing comma when it has a
    // single element.
    EXPECT_EQ(format_start_values(std::vector<Number>{std::int64_t{1}}), "(1,)");
    EXPECT_EQ(format_start_values(
                  std::vector<Number>{std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}}),
              "(1, 1, 1, 0)");
    // Doubles follow Python's shortest notation: 1e16 takes an exponent, while 123456.0 and 0.0001
    // stay in fixed form.
    EXPECT_EQ(format_start_values(std::vector<Number>{1e16, 123456.0, 0.0001}), "(1e+16, 123456.0, 0.0001)");
}

TEST(FitReport, MetricLines) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // Missing and non-finite values are unavailable, and zero or less shows the small less-than
    // sign in place of a figure. Values above 0.99999 become a plain 1, so that five decimals do
    // not suggest more precision. 0.015625 is exact in binary and lies halfway between two
    // five-digit results, so it rounds to the even digit, 0.01562.
    const Case cases[] = {
        {std::nullopt, "R : unavailable"},
        {kNaN, "R : unavailable"},
        {kInf, "R : unavailable"},
        {0.0, "R \uFE64 0"},
        {-0.5, "R \uFE64 0"},
        {0.99999, "R : 0.99999"},
        {0.999991, "R : 1"},
        {0.015625, "R : 0.01562"},
        {0.5, "R : 0.50000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fit::_format_metric_line("R", c.value), c.text);
    }
}

TEST(FitReport, SseLineSwitchesNotation) {
    // A constant fitted to -d, d, -d, d: the sum of squares is 4 d^2.
    struct Case {
        double d;
        const char* line;
    };
    // With d = 16 the sum is 4 * 256 = 1024 and takes an exponent; with d = 0.01 it is 0.0004 and
    // still fits five decimals. At d = 0.001 it is 0.000004, which five decimals would show as
    // zero, so the exponent returns.
    const Case cases[] = {
        {16.0, "SSE : 1.02400e+03"},
        {0.5, "SSE : 1.00000"},
        {0.01, "SSE : 0.00040"},
        {0.001, "SSE : 4.00000e-06"},
    };
    for (const Case& c : cases) {
        Spec s;
        s.x = {0, 1, 2, 3};
        // The values average to 0, so the fitted constant is 0 and each residual has size d.
        s.y = {-c.d, c.d, -c.d, c.d};
        s.function_name = "a + 0*x";
        s.letters = {"a"};
        s.coefficients = {std::int64_t{1}};
        s.models = fit_test::formula_models("a + 0*x", s.letters);
        FitRun run(s);
        ASSERT_TRUE(run.result().report_html);
        const std::string& html = *run.result().report_html;
        // The SSE line closes the report, so it is what follows the last pair of breaks; 8 is the
        // length of that pair.
        EXPECT_EQ(html.substr(html.rfind("<br><br>") + 8), c.line) << c.d;
    }
}

TEST(FitReport, ExactFitAndNegativeRSquared) {
    Spec exact;
    exact.x = {1, 2, 3, 4, 5};
    // The data are exactly 2x + 1, so both R-squared lines must collapse to a plain 1.
    exact.y = {3, 5, 7, 9, 11};
    exact.models = fit_test::formula_models("a*x+b", {"a", "b"});
    FitRun ok(exact);
    const std::string& html = *ok.result().report_html;
    EXPECT_NE(html.find("R-squared (Y) : 1<br><br>Adjusted R-squared (Y) : 1<br><br>SSE : "),
              std::string::npos)
        << html;
    const std::string sse = html.substr(html.rfind("SSE : ") + 6);
    // The solver may stop on the exact solution or leave rounding residue, so a true zero and a
    // tiny value with a negative exponent both pass.
    EXPECT_TRUE(sse == "0.00000e+00" || sse.find("e-") != std::string::npos) << sse;

    // A line through the origin fitted to falling data is worse than the mean.
    Spec worse;
    worse.x = {1, 2, 3, 4, 5};
    // The best slope is 95 / 55 = 1.727, which leaves a sum of squares of about 90.9 against 10
    // around the mean, so R-squared is about -8.1.
    worse.y = {9, 8, 7, 6, 5};
    worse.function_name = "a*x";
    worse.letters = {"a"};
    worse.coefficients = {std::int64_t{1}};
    worse.models = fit_test::formula_models("a*x", worse.letters);
    FitRun bad(worse);
    // The solve itself succeeded, so the result still counts as fitted; only the status text tells
    // the caller that it is not valid.
    EXPECT_TRUE(bad.result().fitted);
    EXPECT_EQ(bad.result().status_text, "R-square less than zero\nFit is not valid");
    EXPECT_NE(bad.result().report_html->find("R-squared (Y) \uFE64 0<br><br>Adjusted R-squared (Y) \uFE64 0"),
              std::string::npos);
}

TEST(FitReport, NoUncertaintiesAtAFullConfidenceLevel) {
    Spec s = worked_example();
    // A Student t interval that covers everything is infinitely wide, so no finite half-width
    // exists at this level.
    s.prediction_text = "100% Confidence";
    FitRun run(s);
    const std::string& html = *run.result().report_html;
    EXPECT_NE(html.find("Coefficients with errors to 100% Confidence:<br><br>Confidence intervals unavailable"
                        "<br><br>----------------"),
              std::string::npos)
        << html;
    // The single unavailable line replaces the whole coefficient list, so the names must not
    // appear either.
    EXPECT_EQ(html.find("<b>a</b>"), std::string::npos);
}

TEST(FitReport, ConfidenceLevelIsReadFromTheText) {
    struct Case {
        const char* text;
        double conf;
    };
    // The number before the percent sign is divided by 100, and spaces around it are accepted.
    // Text without a number, empty text and a NaN all fall back to 0.95.
    const Case cases[] = {{"95% Confidence", 0.95},
                          {"68% Confidence", 0.68},
                          {" 90 % Confidence", 0.9},
                          {"Confidence", 0.95},
                          {"", 0.95},
                          {"nan%", 0.95}};
    for (const Case& c : cases) {
        Spec s = worked_example();
        s.prediction_text = c.text;
        FitRun run(s);
        EXPECT_DOUBLE_EQ(run.fit->_prediction_confidence().second, c.conf) << c.text;
        // The first member is the request text unchanged, even where the level itself fell back to
        // the default.
        EXPECT_EQ(run.fit->_prediction_confidence().first, c.text);
    }
}

TEST(FitReport, ResonanceParameterNamesAndEscapedRequestTexts) {
    Spec s = worked_example();
    // Only the name changes; the model is still the straight line. The name alone therefore
    // switches the display names.
    s.function_name = "Power Resonance";
    FitRun run(s);
    EXPECT_EQ(run.fit->_display_parameter_name("omega0"), "\u03C9\u2080");
    EXPECT_EQ(run.fit->_display_parameter_name("p"), "\u03C9\u2080");
    EXPECT_EQ(run.fit->_display_parameter_name("w"), "w");

    Spec plain = worked_example();
    // Outside the resonance functions p is an ordinary letter and must be shown as it is.
    plain.letters = {"p", "b"};
    plain.models = fit_test::formula_models("p*x+b", plain.letters);
    plain.function_name = "p*x+b";
    FitRun kept(plain);
    EXPECT_NE(kept.result().report_html->find("<b>p</b>"), std::string::npos);

    // Markup in a request text reaches the report as text.
    Spec marked = worked_example();
    // The models remain those of the worked example, so the added text after the formula affects
    // the display and not the solve.
    marked.function_name = "a*x+b # <i>line</i> & \"more\"";
    FitRun escaped(marked);
    EXPECT_NE(
        escaped.result().report_html->find("y = a*x+b # &lt;i&gt;line&lt;/i&gt; &amp; &quot;more&quot;<br>"),
        std::string::npos)
        << *escaped.result().report_html;
}

TEST(FitReport, UncertaintiesAndWeightedMetrics) {
    FitRun run(worked_example());
    Fit& f = *run.fit;
    const double t3 = 3.182446305284263;  // 95 %, 3 degrees of freedom
    // A negative variance gives a half-width of 0, a NaN stays NaN.
    Eigen::MatrixXd cov(2, 2);
    cov << -1.0, 0.0, 0.0, 4.0;
    // Each half-width is the t factor times the square root of a diagonal entry: sqrt(4) * 3.1824
    // = 6.365 for the second parameter.
    const auto half = f._parameter_uncertainties(cov);
    ASSERT_TRUE(half);
    EXPECT_EQ((*half)[0], 0.0);
    EXPECT_NEAR((*half)[1], 2.0 * t3, 1e-9);
    cov(1, 1) = kNaN;
    EXPECT_TRUE(std::isnan((*f._parameter_uncertainties(cov))[1]));
    EXPECT_FALSE(f._parameter_uncertainties(std::nullopt));
    // No degrees of freedom left: no t factor.
    EXPECT_FALSE(f._confidence_scale(5));
    EXPECT_NEAR(*f._confidence_scale(2), t3, 1e-9);

    // y weights applied: the SSE is the chi-square and R-squared uses the
    // weighted mean and total sum of squares.
    Spec s = worked_example();
    s.yerror = Array{0.1, 0.2, 0.1, 0.4, 0.1};
    s.y_weighted = true;
    FitRun weighted(s);
    ASSERT_TRUE(weighted.result().fitted);
    const Fit& w = *weighted.fit;
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        // Weights are inverse squared errors, here 100, 25, 100, 6.25 and 100, so the fourth point
        // barely counts.
        const double wi = 1.0 / ((*s.yerror)[i] * (*s.yerror)[i]);
        sw += wi;
        swy += wi * s.y[i];
    }
    double chi2 = 0, sst = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double wi = 1.0 / ((*s.yerror)[i] * (*s.yerror)[i]);
        const double r = s.y[i] - ((*w._popt)[0] * s.x[i] + (*w._popt)[1]);
        chi2 += wi * r * r;
        // The total is taken around the weighted mean swy / sw; the plain mean would give a
        // different R-squared.
        sst += wi * (s.y[i] - swy / sw) * (s.y[i] - swy / sw);
    }
    const Array predicted = w._model_values(s.x);
    // The call passes only data and predictions, so the weights have to come from the Fit's own
    // state.
    const auto [rsq_y, rsq_x, sse] = w.r_squared(s.y, predicted);
    EXPECT_NEAR(sse, chi2, 1e-9 * chi2);
    EXPECT_NEAR(rsq_y, 1.0 - chi2 / sst, 1e-12);
    // Without x weights there is no x part to judge, and the value is absent, not zero.
    EXPECT_FALSE(rsq_x);
}

}  // namespace
}  // namespace pravix::fit
