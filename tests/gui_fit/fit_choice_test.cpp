// The function choice: families, presets with counts and ratios, a custom
// formula, stored names put back, and multi-peak components.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>

#include <cmath>
#include <limits>

#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "fit_fixture.hpp"

namespace pravix {
namespace {

// Drives the fit window through its family chooser, its preset list, set_function and the set-up
// calls get_params and get_custom, then checks the widgets, the first data set and window fields
// such as peakn and lgratio. Answers for the count and ratio dialogs are queued in dialog_answers_
// before the action that opens them; the fixture takes them from the front and rejects a dialog
// when none is left. A preset pick sets the index and then emits activated by hand, because Qt
// sends that signal for a user's choice and not for an index set from code.
void activate(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    Q_EMIT box->activated(i);
}

// Open bounds are infinities stored for n coefficients, not missing bounds: without a stored pair
// the first test gives false and also keeps the two comparisons from reading through it.
bool open_bounds(const FitData& line, std::size_t n) {
    const double inf = std::numeric_limits<double>::infinity();
    return line.bounds && line.bounds->lower == Array(n, -inf) && line.bounds->upper == Array(n, inf);
}

TEST_F(FitWindowTest, FamiliesFillThePresetListAndSetUpTheFirst) {
    // The index change alone has to refill the preset list and set up the first entry; unlike a
    // preset pick, no activated signal follows.
    ui().fnChoose->setCurrentIndex(6);
    EXPECT_EQ(ui().PreChoose->count(), 5);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("Cubic"));
    EXPECT_EQ(w().info, "spline(x)");
    EXPECT_FALSE(ui().yweightck->isEnabled());

    ui().fnChoose->setCurrentIndex(0);
    EXPECT_EQ(ui().PreChoose->count(), 2);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=2 Polynomial"));
    EXPECT_EQ(ui().PreChoose->itemData(1, Qt::ToolTipRole).toString(),
              QStringLiteral("Change polynomial order"));
    // Order 2 has one coefficient each for x^2, x and the constant, so 3 parameters.
    EXPECT_EQ(w().dsets[0].nparams, 3);
    EXPECT_TRUE(open_bounds(w().dsets[0], 3));

    // The peak family leaves its prompt current and the old model in place.
    ui().fnChoose->setCurrentIndex(5);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("Select Function ᐁ"));
    EXPECT_EQ(w().gauss, 1);
    // These letters are the quadratic's, set up just before, so a peak model built too early would
    // show here.
    EXPECT_EQ(*w().letters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(prompts_->dialogs.isEmpty());
}

TEST_F(FitWindowTest, PolynomialOrderFourGivesFiveOpenCoefficients) {
    dialog_answers_ = {4};
    activate(ui().PreChoose, QStringLiteral("Input Polynomial Order (n)"));
    EXPECT_EQ(prompts_->dialogs, QStringList{QStringLiteral("Polynomial order")});
    EXPECT_EQ(ui().PreChoose->itemText(0), QStringLiteral("n=4 Polynomial"));
    EXPECT_EQ(ui().PreChoose->currentIndex(), 0);
    EXPECT_EQ(w().peakn, 4);
    // Order n takes n + 1 coefficients: 4 gives 5, and nparams and both bounds have to agree with
    // that length.
    EXPECT_EQ(w().dsets[0].coeffs.size(), 5u);
    EXPECT_EQ(w().dsets[0].nparams, 5);
    EXPECT_TRUE(open_bounds(w().dsets[0], 5));
    EXPECT_TRUE(prompts_->boxes.empty());  // no peak message for a polynomial
    EXPECT_NE(w().gauss, 2);

    // Activating the complete name asks for the order again.
    dialog_answers_ = {std::nullopt};
    activate(ui().PreChoose, QStringLiteral("n=4 Polynomial"));
    // The second recorded dialog proves that the question was asked, so the unchanged count below
    // comes from the cancel and not from a pick that did nothing.
    EXPECT_EQ(prompts_->dialogs.size(), 2);
    EXPECT_EQ(w().dsets[0].nparams, 5);  // cancelled: nothing changes
}

TEST_F(FitWindowTest, TwoVoigtPeaksWithRatioAskForThePeaks) {
    ui().fnChoose->setCurrentIndex(5);
    // Answers go in the order the dialogs open, count before ratio. The literal's type matters:
    // the fixture sends an int to setIntValue and a double to setDoubleValue.
    dialog_answers_ = {2, 0.3};
    activate(ui().PreChoose, QStringLiteral("Voigt"));
    EXPECT_EQ(prompts_->dialogs,
              (QStringList{QStringLiteral("Number of peaks"), QStringLiteral("Voigt Ratio")}));
    EXPECT_EQ(ui().PreChoose->itemText(0), QStringLiteral("n=2 Voigt (0.3)"));
    EXPECT_EQ(ui().PreChoose->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(w().lgratio, 0.3);
    EXPECT_EQ(w().peakn, 2);
    // Each peak has three parameters and all share one constant, so two peaks give 2 * 3 + 1 = 7.
    // The ratio is held in lgratio and is not counted as a parameter.
    EXPECT_EQ(w().dsets[0].nparams, 7);
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("Pravix"));
    EXPECT_EQ(prompts_->boxes[0].text,
              QStringLiteral("<p align='center'>Select the peaks to be fitted.<br>To repeat operation<br>"
                             "right-click -> Pick Peaks</p>"));
    EXPECT_EQ(w().gauss, 2);

    // One Gaussian peak: "peak"; a resonance asks no count.
    dialog_answers_ = {1};
    activate(ui().PreChoose, QStringLiteral("Gaussian"));
    EXPECT_TRUE(prompts_->boxes.back().text.contains(QStringLiteral("Select the peak to be fitted.")));
    EXPECT_EQ(ui().PreChoose->itemText(0), QStringLiteral("n=1 Gaussian"));
    // Taken after the Gaussian has asked for its count, so an equal size afterwards means that the
    // resonance opened no dialog.
    const auto dialogs = prompts_->dialogs.size();
    activate(ui().PreChoose, QStringLiteral("Amplitude Resonance"));
    EXPECT_EQ(prompts_->dialogs.size(), dialogs);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("Amplitude Resonance"));
    EXPECT_EQ(w().peakn, 1);
    EXPECT_EQ(*w().letters, (std::vector<std::string>{"a", "w", "omega0", "c"}));
}

TEST_F(FitWindowTest, CancelledCountOrRatioChangesNoModel) {
    ui().fnChoose->setCurrentIndex(5);
    // A copy of the list, so a set-up that changes the window's own letters cannot change what
    // they are compared with.
    const auto letters = *w().letters;
    // Cancelling the first question puts the list back on row 0, the prompt.
    dialog_answers_ = {std::nullopt};
    activate(ui().PreChoose, QStringLiteral("Lorentzian"));
    EXPECT_EQ(ui().PreChoose->currentIndex(), 0);
    EXPECT_EQ(*w().letters, letters);

    // Here the count of 3 is accepted and the ratio cancelled. The list then stays on Voigt, but
    // row 0 keeps its prompt instead of a completed name, and ratio and letters stay as they were.
    dialog_answers_ = {3, std::nullopt};
    activate(ui().PreChoose, QStringLiteral("Voigt"));
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("Voigt"));
    EXPECT_EQ(ui().PreChoose->itemText(0), QStringLiteral("Select Function ᐁ"));
    EXPECT_DOUBLE_EQ(w().lgratio, 0.5);
    EXPECT_EQ(*w().letters, letters);
}

TEST_F(FitWindowTest, CustomFormulaStartsAtOnesWithOpenBounds) {
    w().customfn = "a*exp(-b*x)+c";
    {
        // Ticking the box with its signals blocked keeps its handler from running, so the
        // get_params call below is what sets the model up. The inner scope ends the block before
        // that call.
        const QSignalBlocker b(ui().customchk);
        ui().customchk->setChecked(true);
    }
    ASSERT_TRUE(w().get_params(true));
    EXPECT_EQ(*w().letters, (std::vector<std::string>{"a", "b", "c"}));
    // One start value of 1 for each of the three letters found in the formula.
    EXPECT_EQ(w().dsets[0].coeffs, (std::vector<Number>(3, std::int64_t{1})));
    EXPECT_EQ(w().info, "");
    EXPECT_TRUE(open_bounds(w().dsets[0], 3));

    // A blank formula is given back the default and sets nothing up.
    w().customfn = "   ";
    EXPECT_FALSE(w().get_params(true));
    EXPECT_EQ(w().customfn, "a*x^2+b*x+c");
    EXPECT_EQ(ui().fnBox->toPlainText(), QStringLiteral("a*x^2+b*x+c"));
    // The box was still ticked from the first part, so this shows that the failed set-up itself
    // leaves custom mode.
    EXPECT_FALSE(ui().customchk->isChecked());

    // No coefficients: the message, and a model without parameters.
    w().customfn = "2*x";
    // The only name in the formula is x, the variable, which leaves no letters. That still yields
    // a model, unlike a rejected formula, for which get_custom returns an empty result.
    const auto model = w().get_custom();
    EXPECT_TRUE(model.has_value());
    EXPECT_TRUE(w().letters->empty());
    EXPECT_EQ(ui().textEdit_2->toPlainText(),
              QStringLiteral("Error in Function - No adjustable coefficients found"));
}

TEST_F(FitWindowTest, RejectedFormulaIsLoggedAndGivesNoModel) {
    std::vector<std::string> errors;
    // The sink writes to a local vector by reference, so the old sink has to be back before the
    // test returns. No ASSERT may stand between the two set_sink calls, since a failing one would
    // return early and leave a dangling reference behind.
    const log::Sink old =
        log::set_sink([&errors](log::Level level, std::string_view, std::string_view message) {
            if (level == log::Level::error) {
                errors.emplace_back(message);
            }
        });
    w().customfn = "a*x + __class__";
    const auto model = w().get_custom();
    log::set_sink(old);
    EXPECT_FALSE(model.has_value());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Custom function build failed for expression 'a*x + __class__'"))
        << errors[0];

    // Through the set-up the box is unticked and the set-up fails; the
    // box's own handler then sets up the preset still shown.
    {
        const QSignalBlocker b(ui().customchk);
        ui().customchk->setChecked(true);
    }
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=2 Polynomial"));
    // Emptied so that the letters found below can only come from the preset set-up run by the
    // box's handler, not from an earlier model.
    w().letters.reset();
    EXPECT_FALSE(w().get_params(true));
    EXPECT_FALSE(ui().customchk->isChecked());
    EXPECT_TRUE(static_cast<bool>(w().fn));
    EXPECT_EQ(w().letters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(w().dsets[0].nparams, 3);
    // A rejected formula goes to the log; the message box text is kept for a formula without
    // coefficients.
    EXPECT_FALSE(messages().contains(QStringLiteral("Error in Function")));
}

TEST_F(FitWindowTest, DefinitionsThatCannotBeReadFail) {
    // A definition has three parts split by semicolons: the lambda, the start values and the info
    // text. The first string has all three but no lambda, the second has a lambda but no start
    // values.
    EXPECT_THROW(w().from_fdef("None;None; "), ValueError);
    EXPECT_THROW(w().from_fdef("lambda x, a : a*x"), ValueError);
    // The letters are the lambda's arguments after x, here a, w, omega0 and c, and the tuple gives
    // one start value for each in the same order.
    const FunctionDefinition d = w().from_fdef(
        "lambda x, a, w, omega0, c: a*(w*omega0/2)/np.sqrt(((x**2-omega0**2)**2)+((w/2)*x)**2)+c ; (1, 1, 1, "
        "0); "
        "Amplitude R(amplitude, width, ω₀, constant)");
    EXPECT_EQ(d.letters, (std::vector<std::string>{"a", "w", "omega0", "c"}));
    EXPECT_EQ(d.coeffs,
              (std::vector<Number>{std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}}));
    EXPECT_EQ(d.info, "Amplitude R(amplitude, width, ω₀, constant)");
    // A one-element tuple with its trailing comma has to give one value, not a second empty one.
    EXPECT_EQ(w().from_fdef("lambda x, a : a*x ; (100,); ").coeffs, (std::vector<Number>{std::int64_t{100}}));
}

TEST_F(FitWindowTest, StoredNamesComeBackIntoTheControls) {
    struct Case {
        const char* name;
        bool builtin;
        int family;
        const char* preset;
    };
    // A stored name need not be the text shown: "a" comes back as Constant and "Resonance" as
    // Amplitude Resonance. The count names also have to rebuild the completed entry, as with n=4
    // Polynomial.
    const Case cases[] = {
        {"a*sin(b*x+c)", true, 2, "a*sin(b*x+c)"},
        {"a", true, 1, "Constant"},
        {"Cubic", true, 6, "Cubic"},
        {"Resonance", true, 5, "Amplitude Resonance"},
        {"n=4 Polynomial", true, 0, "n=4 Polynomial"},
        {"n=2 Polynomial", true, 0, "n=2 Polynomial"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w().set_function(c.name), c.builtin) << c.name;
        EXPECT_EQ(ui().fnChoose->currentIndex(), c.family) << c.name;
        EXPECT_EQ(ui().PreChoose->currentText(), QString::fromUtf8(c.preset)) << c.name;
        EXPECT_FALSE(ui().customchk->isChecked()) << c.name;
    }
    EXPECT_EQ(w().gauss, 1);  // from the resonance

    // Count and ratio are both read out of the name: 2 goes to peakn, 0.3 to lgratio, and the
    // model gets 2 * 3 + 1 = 7 parameters.
    EXPECT_TRUE(w().set_function("n=2 Voigt (0.3)"));
    EXPECT_DOUBLE_EQ(w().lgratio, 0.3);
    EXPECT_EQ(w().peakn, 2);
    EXPECT_EQ(ui().fnChoose->currentIndex(), 5);
    EXPECT_EQ(ui().PreChoose->itemText(0), QStringLiteral("n=2 Voigt (0.3)"));
    EXPECT_EQ(w().dsets[0].nparams, 7);

    // A ratio outside (0, 1) is not taken from a stored name.
    for (const char* bad : {"n=3 Voigt (1.5)", "n=3 Voigt (0)", "n=3 Voigt (x)"}) {
        // Set anew on each pass, as the name above left 0.3 here. The bad ratio is dropped but the
        // rest of the name still counts: the call returns true and peakn becomes 3.
        w().lgratio = 0.5;
        EXPECT_TRUE(w().set_function(bad)) << bad;
        EXPECT_DOUBLE_EQ(w().lgratio, 0.5) << bad;
        EXPECT_EQ(w().peakn, 3) << bad;
    }

    // Anything else is a custom formula, ticked without its handler.
    EXPECT_FALSE(w().set_function("gaussian"));
    EXPECT_FALSE(w().set_function("a*x^3+b"));
    EXPECT_TRUE(ui().customchk->isChecked());
    EXPECT_EQ(ui().fnBox->toPlainText(), QStringLiteral("a*x^3+b"));
    EXPECT_EQ(w().customfn, "a*x^3+b");
    EXPECT_TRUE(static_cast<bool>(w().fn));
    EXPECT_EQ(w().info, "");
    // The choosers' blockers are released again.
    EXPECT_FALSE(ui().fnChoose->signalsBlocked());
    EXPECT_FALSE(ui().PreChoose->signalsBlocked());
}

TEST_F(FitWindowTest, SubPeaksNeedEveryFittedValue) {
    Array x(50);
    Array y(50);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<double>(i);
        // Two peaks of height 1 and width 3, centred at x = 15 and x = 35.
        y[i] = std::exp(-std::pow((x[i] - 15.0) / 3.0, 2)) + std::exp(-std::pow((x[i] - 35.0) / 3.0, 2));
    }
    load(x, y);
    FitRecord& r = w().dsets[0].fit_record;
    r.function_name = "n=2 Gaussian";
    // Values run height, width, position for each peak, so the second peak lacks its position here
    // and no sub-peak can be drawn.
    r.fitted_parameters = Array{1.0, 3.0, 15.0, 1.0, 3.0};  // one value short
    // A stale entry under a key that two peaks would not use: the map has to be emptied even when
    // nothing new is drawn.
    w().sub_lines[7] = plot::LineRecord();
    w().multi_peak();
    EXPECT_TRUE(w().sub_lines.empty());

    r.fitted_parameters = Array{1.0, 3.0, 15.0, 1.0, 3.0, 35.0, 0.0};
    // Adding the sub-peak curves must not rescale the plot, so the range is kept for comparison.
    const auto xlim = w().canvas1->xlim();
    w().multi_peak();
    ASSERT_EQ(w().sub_lines.size(), 2u);
    EXPECT_EQ(w().sub_lines[0].label(), "Sub_line0");
    EXPECT_EQ(w().sub_lines[1].label(), "Sub_line1");
    // The curves are sampled on their own grid of 5000 points, not at the 50 data points.
    EXPECT_EQ(w().sub_lines[0].x().size(), 5000u);
    EXPECT_EQ(w().canvas1->xlim(), xlim);

    // A polynomial record leaves the map as it was.
    r.function_name = "n=2 Polynomial";
    w().multi_peak();
    EXPECT_EQ(w().sub_lines.size(), 2u);
}

TEST_F(FitWindowTest, SilentBoxListsMustMatch) {
    ui().yweightck->setChecked(true);
    // Three boxes come with a list of only two states. The box ticked above shows that the
    // mismatch is refused before its state is changed.
    EXPECT_THROW(
        w().weight_silently({ui().yweightck, ui().compck, ui().errorck}, {false, false}, {true, true, true}),
        ValueError);
    EXPECT_TRUE(ui().yweightck->isChecked());
}

}  // namespace
}  // namespace pravix
