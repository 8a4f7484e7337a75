// Failure texts to status messages, the failures of real runs, and the log
// lines they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/formula/warnings.hpp"
#include "core/text/errors.hpp"
#include "fit_support.hpp"

namespace pravix::fit {
namespace {

using fit_test::FitRun;
using fit_test::LogCapture;
using fit_test::Spec;
using fit_test::worked_example;

// Provokes failures of a fit and checks what they leave behind: the status text, the fitted flag
// and record of the line, and the log. A FitRun carries out its Spec while it is constructed, so a
// LogCapture has to exist before it to see its messages. A refusal before solving leaves the
// line's earlier fit alone, whereas a failure of the solver records the attempted function without
// parameters. Lambdas in place of the formula model bring about the solver failures, and some
// tests call the checks of the finished Fit directly.
TEST(FitErrors, RuleTableMessages) {
    struct Case {
        const char* text;
        bool custom;
        const char* message;
    };
    // Texts are matched by their parts, with regard to case and precedence. "overflow encountered
    // in exp; invalid value" holds the words of two rules and gets the overflow message, while
    // "Overflow in exp" with a capital matches neither and falls to the general text. Likewise
    // "Improper input" means too few points just when "must not exceed" follows.
    const Case cases[] = {
        {"Optimal parameters not found: Number of calls to function has reached maxfev = 600.", false,
         "Failed to fit - Optimal parameters not found\nTry different initial parameters\nOr revise fitting "
         "function"},
        {"<lambda>() missing 1 required positional argument: 'c'", false,
         "Missing 1 required positional argument: 'c'"},
        {"Covariance of the parameters could not be estimated", false,
         "Pravix could not resolve parameters\nProbably an inappropriate function\nOr unsuitable initial "
         "parameters"},
        {"Improper input must not exceed", false,
         "Too few data points for the number of fitting coefficients"},
        {"Improper input: N=3", false, "Fitting Error"},
        {"Improper input: N=3", true, "Fitting Error - Check fitting function"},
        {"Error constraints", false, "Unable to fit the error constraints"},
        {"overflow encountered in exp; invalid value", false,
         "Fit failed because the function values became too large.\nTry different initial parameters or "
         "revise "
         "the fitting function."},
        {"Overflow in exp", false, "Fitting Error"},
        {"invalid value", false, "Warnings encountered during fitting"},
        {"divide by zero encountered in divide", false, "Warnings encountered during fitting"},
        {"Warnings", false, "Warnings encountered during fitting"},
        {"Confidence intervals unavailable", false,
         "Too few excess degrees of freedom for confidence intervals or bounds"},
        {"Fit quality nan", false,
         "Too few data points for the number of fitting coefficients.\nFit quality not available.\nErrors "
         "may "
         "not be statistically valid"},
        {"something else", false, "Fitting Error"},
    };
    for (const Case& c : cases) {
        Spec s = worked_example();
        // The flag alone can change the message: "Improper input: N=3" appears twice in the table,
        // and with a custom function it gains the advice to check that function.
        s.custom_function_enabled = c.custom;
        FitRun run(s);
        EXPECT_EQ(run.fit->_fit_error_message(c.text), c.message) << c.text;
    }
}

TEST(FitErrors, TooFewPointsLeavesTheLineUntouched) {
    struct Case {
        const char* name;
        std::int64_t low, high;
    };
    // Two coefficients: three points pass, two do not.
    const Case cases[] = {{"two points", 0, 2}, {"start past the end", 5, 5}, {"start after end", 4, 2}};
    for (const Case& c : cases) {
        Spec s = worked_example();
        // The range includes its low end and excludes its high end: 0 to 2 holds points 0 and 1,
        // and 5 to 5 holds none.
        s.low_limit = c.low;
        s.high_limit = c.high;
        std::array<FitData, 2> lines{};
        // The line starts out with an earlier fit, so the checks below can tell a line left alone
        // from one that was cleared or overwritten.
        lines[0].fitted_flag = true;
        lines[0].fit_record.function_name = "earlier";
        LogCapture log;
        FitRun run(s, lines);
        EXPECT_FALSE(run.result().fitted) << c.name;
        EXPECT_EQ(run.result().status_text, "Too few data points for the number of fitting coefficients");
        EXPECT_FALSE(run.result().fit_x);
        EXPECT_FALSE(run.result().report_html);
        EXPECT_TRUE(run.lines[0].fitted_flag);
        EXPECT_EQ(run.lines[0].fit_record.function_name, "earlier");
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "WARNING Fit error for a*x+b on line 1: Improper input must not exceed"}));
    }
    // Three points for two coefficients leave one degree of freedom, which is enough for the fit
    // to be accepted.
    Spec three = worked_example();
    three.high_limit = 3;
    FitRun ok(three);
    EXPECT_TRUE(ok.result().fitted);
}

TEST(FitErrors, PointsThatAreNotFiniteAreRefusedBeforeSolving) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Array x, y;
        std::int64_t high;  // -1: all points
        bool trial;
        bool refused;
    };
    // The last two rows mark the limits of the refusal. A range ending at 4 stops before the point
    // at index 4, so its nan is not looked at, and a trial run draws the function without solving
    // for anything.
    const Case cases[] = {
        {"y not a number", {1, 2, 3, 4, 5}, {2.1, nan, 6.2, 7.8, 10.1}, -1, false, true},
        {"y infinite", {1, 2, 3, 4, 5}, {2.1, 3.9, 6.2, -inf, 10.1}, -1, false, true},
        {"x not a number, last", {1, 2, 3, 4, nan}, {2.1, 3.9, 6.2, 7.8, 10.1}, -1, false, true},
        {"outside the fit range", {1, 2, 3, 4, nan}, {2.1, 3.9, 6.2, 7.8, 10.1}, 4, false, false},
        {"function mode only draws", {1, 2, 3, 4, 5}, {2.1, nan, 6.2, 7.8, 10.1}, -1, true, false},
    };
    for (const Case& c : cases) {
        Spec s = worked_example();
        s.x = c.x;
        s.y = c.y;
        s.high_limit = c.high;
        s.trial_mode = c.trial;
        std::array<FitData, 2> lines{};
        // As above, a marker of an earlier fit that a refused run must not disturb.
        lines[0].fitted_flag = true;
        lines[0].fit_record.function_name = "earlier";
        FitRun run(s, lines);
        if (c.refused) {
            EXPECT_FALSE(run.result().fitted) << c.name;
            EXPECT_EQ(run.result().status_text,
                      "Failed to fit - Data points in the fit range are not finite numbers\n"
                      "Correct the nan or inf values with Edit Data\nOr narrow the fit range")
                << c.name;
            EXPECT_TRUE(run.lines[0].fitted_flag) << c.name;
            EXPECT_EQ(run.lines[0].fit_record.function_name, "earlier") << c.name;
        } else {
            // The status text is added to the failure output because a refusal here would
            // otherwise not say why.
            EXPECT_TRUE(run.result().fitted) << c.name << ": " << run.result().status_text.value_or("");
        }
    }
}

TEST(FitErrors, SolverFailuresReachTheStatusAndTheRecord) {
    // b has no influence: the covariance cannot be formed.
    Spec singular = worked_example();
    // The slope in b is zero at every point, so the rows of the Jacobian are (x, 0). Its product
    // with its own transpose then has a zero row and column and no inverse.
    singular.models = fit_test::lambda_models([](double x, std::span<const double> p) { return p[0] * x; });
    {
        // The capture sits in its own block so that it ends before the next one begins and the two
        // runs do not share lines.
        LogCapture log;
        FitRun run(singular);
        EXPECT_FALSE(run.result().fitted);
        EXPECT_EQ(run.result().status_text,
                  "Pravix could not resolve parameters\nProbably an inappropriate function\nOr unsuitable "
                  "initial parameters");
        // Unlike a refusal before solving, this failure reaches the record: the name of the
        // function is stored, the parameters stay empty and the flag is off.
        EXPECT_FALSE(run.lines[0].fitted_flag);
        EXPECT_EQ(run.lines[0].fit_record.function_name, "a*x+b");
        EXPECT_FALSE(run.lines[0].fit_record.fitted_parameters);
        // The failure writes two log lines; the content of the first, from the solving step, is
        // what is checked.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0],
                  "WARNING curve_fit warning for a*x+b: Covariance of the parameters could not be estimated");
    }
    // A model that raises: the error level line, then the rule's message.
    Spec raising = worked_example();
    // Only the function is replaced; the other members of models stay as the example set them. The
    // exception has to be turned into a status inside the run, since one that escaped would end
    // the test.
    raising.models.function = [](std::span<const double>, std::span<const double>, std::span<double>) {
        throw OverflowError("overflow encountered in exp");
    };
    {
        LogCapture log;
        FitRun run(raising);
        EXPECT_FALSE(run.result().fitted);
        EXPECT_EQ(
            run.result().status_text,
            "Fit failed because the function values became too large.\nTry different initial parameters "
            "or revise the fitting function.");
        ASSERT_EQ(log.lines.size(), 2u);
        // rfind with position 0 finds a match at the very start or not at all, so this tests a
        // prefix and leaves the rest of the line open.
        EXPECT_EQ(log.lines[0].rfind("ERROR curve_fit failed for a*x+b", 0), 0u);
    }
    // Not finite at the start values: no convergence.
    Spec nan_start = worked_example();
    // The nan depends on the parameter, not on the data: the points are finite and pass the check
    // made before solving, so the failure has to come from the solver.
    nan_start.models = fit_test::lambda_models(
        [](double x, std::span<const double> p) { return p[0] > 0 ? std::nan("") : p[0] * x + p[1]; });
    FitRun failed(nan_start);
    EXPECT_EQ(
        failed.result().status_text,
        "Failed to fit - Optimal parameters not found\nTry different initial parameters\nOr revise fitting "
        "function");
}

TEST(FitErrors, UnusableResults) {
    FitRun run(worked_example());
    // A reference into the finished run. The test overwrites its results by hand and asks the
    // check again, without another fit.
    Fit& f = *run.fit;
    ASSERT_TRUE(f._curve_fit_result_is_usable());
    // This has to be a copy, since the next lines overwrite _popt; it is put back before the
    // covariance is tested.
    const Array good = *f._popt;
    // One bad value among the parameters is enough to reject the result, wherever it stands: first
    // here, second in the next case.
    f._popt = Array{std::nan(""), 1.0};
    EXPECT_FALSE(f._curve_fit_result_is_usable());
    f._popt = Array{1.0, std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(f._curve_fit_result_is_usable());

    // Finite parameters, a non-finite model value at a fitted point: the
    // polynomial is solved on centred x, where the model is finite, and
    // vetted on the raw x, where it is not.
    Spec s;
    // Less their mean of 1000004.5 these x run from -4.5 to 4.5, well within the 1000 where the
    // model below is finite. As they stand, all of them lie outside it.
    s.x = fit_test::linear_grid(1e6, 1e6 + 9, 10);
    for (const double xi : s.x) {
        s.y.push_back(2.0 * (xi - 1e6) + 1.0);
    }
    // The lambda gives no sign of being a polynomial; it is the name that brings in the centring
    // of x.
    s.function_name = "n=1 Polynomial";
    s.models = fit_test::lambda_models([](double x, std::span<const double> p) {
        return std::abs(x) < 1e3 ? p[0] * x + p[1] : std::numeric_limits<double>::infinity();
    });
    FitRun inf_run(s);
    EXPECT_FALSE(inf_run.result().fitted);
    EXPECT_EQ(inf_run.result().status_text, "Warnings encountered during fitting");
    // An orthogonal distance regression is vetted the same way.
    s.fit_type = FIT_TYPE_ODR;
    FitRun odr_run(s);
    EXPECT_FALSE(odr_run.result().fitted);
    EXPECT_EQ(odr_run.result().status_text, "Warnings encountered during fitting");
    EXPECT_FALSE(odr_run.lines[0].fitted_flag);

    // A non-finite covariance is dropped, the result stays usable.
    f._popt = good;
    f._pcov = Eigen::MatrixXd::Constant(2, 2, std::nan(""));
    // Made only now, so that the failures above are not in it and the list can be compared whole.
    LogCapture log;
    // The check does more than answer: it also clears the covariance and logs that it did.
    // Parameters without errors still count as a result.
    EXPECT_TRUE(f._curve_fit_result_is_usable());
    EXPECT_FALSE(f._pcov);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"WARNING curve_fit returned non-finite covariance for a*x+b"}));
}

TEST(FitErrors, FitQualityNanWithOneSpareDegreeOfFreedom) {
    Spec s;
    // Four points less three coefficients leave one degree of freedom. The parameters can be
    // solved for, but the quality figures cannot be given.
    s.x = {0, 1, 2, 3};
    s.y = {1, 2.2, 4.9, 10.1};
    s.function_name = "a*x^2+b*x+c";
    s.letters = {"a", "b", "c"};
    s.coefficients = {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}};
    s.models = fit_test::formula_models("a*x^2+b*x+c", s.letters);
    FitRun run(s);
    // A status text does not by itself mean failure: here the fit stands and the text carries a
    // caution.
    EXPECT_TRUE(run.result().fitted);
    EXPECT_EQ(
        run.result().status_text,
        "Too few data points for the number of fitting coefficients.\nFit quality not available.\nErrors "
        "may not be statistically valid");
    const std::string& html = *run.result().report_html;
    EXPECT_NE(html.find("R-squared (Y) : unavailable<br><br>Adjusted R-squared (Y) : unavailable"),
              std::string::npos);
}

TEST(FitErrors, LogLinesNameTheLineAndEscapeFormulas) {
    Spec s = worked_example();
    s.function_name = "a*x+b\n# note";
    s.line_index = 1;
    s.high_limit = 2;
    LogCapture log;
    FitRun run(s);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARNING Fit error for a*x+b\\n# note on line 2: Improper input must not exceed"}));
}

TEST(FitErrors, RuntimeWarningsAreLoggedOneLineEach) {
    Spec s = worked_example();
    // The original function is copied first, because the lambda wrapped around it then takes its
    // place in the same member.
    const ModelFunction line = s.models.function;
    s.models.function = [line](std::span<const double> x, std::span<const double> p, std::span<double> out) {
        // The pointer is null when no capture is active, so the texts are added just where
        // something collects them.
        if (auto* capture = formula::detail::active_capture()) {
            capture->add("overflow encountered in exp");
            capture->add("invalid value encountered in sqrt");
        }
        line(x, p, out);
    };
    LogCapture log;
    FitRun run(s);
    ASSERT_TRUE(run.result().fitted);
    // The solver calls the model many times and the wrapper adds both texts at each captured call,
    // yet one line per distinct text is left.
    ASSERT_EQ(log.lines.size(), 2u);
    // The prefix ends at the opening bracket; what stands inside the brackets is not fixed by this
    // test.
    EXPECT_EQ(
        log.lines[0].rfind("WARNING curve_fit runtime warning for a*x+b: overflow encountered in exp (", 0),
        0u)
        << log.lines[0];
    EXPECT_EQ(log.lines[1].rfind(
                  "WARNING curve_fit runtime warning for a*x+b: invalid value encountered in sqrt", 0),
              0u);
}

TEST(FitErrors, CovarianceFailureDropsTheRecordedWarnings) {
    // b has no influence and every call raises a run-time warning: the
    // fit fails on the covariance and no runtime-warning line is written.
    Spec s = worked_example();
    s.models.function = [](std::span<const double> x, std::span<const double> p, std::span<double> out) {
        if (auto* capture = formula::detail::active_capture()) {
            capture->add("overflow encountered in exp");
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = p[0] * x[i];
        }
    };
    LogCapture log;
    FitRun run(s);
    EXPECT_FALSE(run.result().fitted);
    EXPECT_EQ(
        run.result().status_text,
        "Pravix could not resolve parameters\nProbably an inappropriate function\nOr unsuitable initial "
        "parameters");
    // The covariance failure writes lines of its own, so every line is searched instead of
    // expecting an empty log.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("runtime warning"), std::string::npos) << line;
    }
}

TEST(FitErrors, PolynomialWithMoreLettersThanStartValuesFailsCleanly) {
    // A damaged request: three letters, two start values, on x that needs
    // centring. The mapping back refuses instead of mixing sizes.
    for (const std::int64_t type : {FIT_TYPE_LM, FIT_TYPE_ODR}) {
        Spec s;
        for (int year = 2001; year <= 2010; ++year) {
            // The years lie 4.5 at most from their mean of 2005.5, small against their size, which
            // is why such x is centred.
            s.x.push_back(year);
            s.y.push_back(0.5 * year);
        }
        s.function_name = "n=2 Polynomial";
        // Three letters stand against the two start values the Spec already holds; the
        // coefficients are deliberately left unset.
        s.letters = {"a", "b", "c"};
        s.fit_type = type;
        // The lambda reads just p[0] and p[1], so it can be called with two values and the
        // mismatch does not surface in the model.
        s.models =
            fit_test::lambda_models([](double x, std::span<const double> p) { return p[0] * x + p[1]; });
        FitRun run(s);
        // This secures the premise: if x were not centred there would be no mapping back, and the
        // expected failure would say nothing about it.
        ASSERT_TRUE(run.fit->_poly_needs_scaling(run.fit->x));
        EXPECT_FALSE(run.result().fitted) << type;
        EXPECT_EQ(run.result().status_text, "Fitting Error") << type;
    }
}

}  // namespace
}  // namespace pravix::fit
