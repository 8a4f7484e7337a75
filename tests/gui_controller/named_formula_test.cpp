// Projects that store their custom formula under a name of its own, as the
// older format's ['My model', 'a*x^3+b/x'], in both formats: the model
// comes back without a question and the name is saved again.

#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "controller_fixture.hpp"
#include "project/project_io.hpp"

namespace pravix::testing {
namespace {

// Line 2 as a function line (Function Mode): no points of its own.
QByteArray older_function_line2(const QByteArray& function, const QByteArray& letters,
                                const QByteArray& params) {
    // The arguments are inserted as single lines and the newlines are added here, so none of them
    // may carry its own. `params` goes in twice, before and after the two None lines, so both
    // places hold the same values.
    return ">Second Data Set< >Function<\n" + function + "\n" + letters + "\n" + params + "\nNone\nNone\n" +
           params +
           "\nFalse\n0\n[-1e+300, -1e+300]\n[1e+300, 1e+300]\n"
           "Data 2\n^[]^['Fit 2', 'Excl 2']\n"
           "green\n--\n1.0\ns\n4\ngreen\ngreen\nblack\n:\n1.0\nNone\n4\nblack\nblack\n"
           "False\nTrue\nFalse\n";
}

// Six points close to 2*x+1. Their unweighted least-squares line is about 1.991*x + 1.047.
const QByteArray kRows = "1\t3.1\n2\t4.9\n3\t7.2\n4\t8.8\n5\t11.1\n6\t13.0\n";

// One line whose formula a*x+b (a built-in name) is stored as "My model".
const QByteArray kOneLine =
    "PXT Project File\n" + older_line1("^[]^['My model', 'a*x+b']", "['a', 'b']", "[2.0, 1.0]", kRows);
// Line 1 fitted with a preset; Line 2 a function line of the named formula.
const QByteArray kFunctionLine2 =
    "PXT Project File\n" + older_line1("n=2 Polynomial", "['a', 'b', 'c']", "[0.1, 1.5, 1.0]", kRows) +
    older_function_line2("^[]^['My model', 'a*x^3+b/x']", "['a', 'b']", "[2.0, 1.0]");

// Fixture that runs a stored formula through the whole circle: write a project in either format,
// open it in the window, save it under another name and read back what was stored.
class NamedFormulaTest : public ControllerTest {
protected:
    // The project in the older format, or the same model written natively
    // with the name and the formula as they were stored.
    QString project_file(const char* name, const QByteArray& older, bool native, const char* formula) {
        const QString path = file(QString::fromLatin1(name) + QStringLiteral(".pxp"), older);
        if (native) {
            project::ProjectModel model = project::load_project_model(path.toStdString());
            project::FitModel& fit = model.secondary ? model.secondary->fit : model.primary.fit;
            // Name and formula are set again here, so the native file holds this pair whatever the
            // older reader made of it.
            fit.function_name = "My model";
            fit.custom_function = formula;
            // The native file replaces the older one at the same path, and the format check proves
            // that the caller will open the new kind.
            project::write_project_file(path.toStdString(), model);
            EXPECT_EQ(project::detect_project_format(path.toStdString()), project::NATIVE_PROJECT_FORMAT);
        }
        return path;
    }
    void open(const QString& path) {
        prompts_->file_answers << path;
        w().ui->actionOpen_Project->trigger();
    }
    // What a save of the open project stores for a line.
    project::FitModel saved_fit(bool line2) {
        // This is a Save As to a second file, so the window's project name changes with it. Checks
        // on the name of the opened project have to come before this call.
        const QString again = dir_.filePath(QStringLiteral("again.pxp"));
        prompts_->file_answers << again;
        EXPECT_TRUE(c().save_project(true));
        const project::ProjectModel model = project::load_project_model(again.toStdString());
        return line2 ? model.secondary.value_or(project::DatasetModel{}).fit : model.primary.fit;
    }
};

// The formula stored beside "My model" is itself a built-in name. The window is expected to select
// that preset, fit it to the data and drop the stored name, from a file of either format.
TEST_F(NamedFormulaTest, ABuiltInFormulaUnderANameIsFittedAsStoredWithoutAQuestion) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "older format");
        // A new window for each format keeps the first round's state out of the second. The prompt
        // records belong to the fixture and outlive the window, so they are cleared by hand.
        window_ = std::make_unique<MainWindow>();
        prompts_->dialogs.clear();
        prompts_->boxes.clear();
        open(project_file("one", kOneLine, native, "a*x+b"));

        EXPECT_TRUE(prompts_->dialogs.isEmpty()) << prompts_->dialogs.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(prompts_->boxes.empty());
        EXPECT_EQ(w().ui->PreChoose->currentText(), QStringLiteral("a*x+b"));
        EXPECT_FALSE(w().ui->customchk->isChecked());
        const FitData& line = w().dsets[0];
        ASSERT_TRUE(line.fitted_flag);
        EXPECT_EQ(line.fit_record.function_name, "a*x+b");
        ASSERT_TRUE(line.fit_record.fitted_parameters.has_value());
        // The count is asserted first because the two checks below index into the list.
        ASSERT_EQ(line.fit_record.fitted_parameters->size(), 2u);
        // The line through kRows has a slope of about 1.991 and an intercept of about 1.047, which
        // lie 0.011 and 0.053 from the centres used here.
        EXPECT_NEAR((*line.fit_record.fitted_parameters)[0], 1.98, 0.05);
        EXPECT_NEAR((*line.fit_record.fitted_parameters)[1], 1.1, 0.2);
        // The save writes the built-in name as well, so "My model" does not come back.
        EXPECT_EQ(saved_fit(false).function_name, "a*x+b");
    }
}

// Here the formula is not a built-in one, so it has to arrive as a custom formula. The line is
// drawn from the stored values 2 and 1, and the name survives a save.
TEST_F(NamedFormulaTest, AFunctionLineUnderANameIsDrawnWithoutAQuestionOrAnError) {
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "older format");
        window_ = std::make_unique<MainWindow>();
        prompts_->dialogs.clear();
        prompts_->boxes.clear();
        open(project_file("two", kFunctionLine2, native, "a*x^3+b/x"));

        EXPECT_TRUE(prompts_->dialogs.isEmpty()) << prompts_->dialogs.join(QLatin1Char(',')).toStdString();
        // A loop instead of a check for emptiness, so that a failure prints the text of each box.
        for (const BoxRecord& b : prompts_->boxes) {
            ADD_FAILURE() << "box: " << b.text.toStdString() << " / " << b.informative.toStdString();
        }
        ASSERT_EQ(w().c_line, 1);
        EXPECT_TRUE(w().ui->trialButton->isChecked());
        EXPECT_TRUE(w().ui->customchk->isChecked());
        EXPECT_EQ(w().ui->fnBox->toPlainText(), QStringLiteral("a*x^3+b/x"));
        // A function line has no data of its own. Its x stays unset and the curve lives in
        // fitline2 alone.
        EXPECT_FALSE(w().dsets[1].x.has_value());
        EXPECT_EQ(w().dsets[1].fit_record.custom_function, "a*x^3+b/x");
        // The line is the formula with the stored values over Line 1's
        // range (and its margins).
        const Array fx = w().fitline2.x();
        const Array fy = w().fitline2.y();
        ASSERT_FALSE(fx.empty());
        EXPECT_LE(fx.front(), 1.0);
        EXPECT_GE(fx.back(), 6.0);
        // Samples about seven points along the curve: with 100 points the step is 15 and the
        // indexes are 0, 15 and so on up to 90. The added 1 keeps the step above zero when there
        // are fewer than seven points.
        for (std::size_t i = 0; i < fx.size(); i += fx.size() / 7 + 1) {
            // The tolerance is relative because the values grow quickly: the formula gives 3 at x
            // = 1 and about 432.17 at x = 6.
            EXPECT_NEAR(fy[i], 2.0 * std::pow(fx[i], 3) + 1.0 / fx[i], 1e-9 * std::abs(fy[i]));
        }
        // Line 1 keeps its own model.
        EXPECT_EQ(w().dsets[0].fit_record.function_name, "n=2 Polynomial");

        const project::FitModel stored = saved_fit(true);
        EXPECT_EQ(stored.function_name, "My model");
        EXPECT_EQ(stored.custom_function, "a*x^3+b/x");
        // Checked again after the save, which must not ask for the formula either.
        EXPECT_TRUE(prompts_->dialogs.isEmpty()) << prompts_->dialogs.join(QLatin1Char(',')).toStdString();
    }
}

// Twelve points of a decay, enough for every model below.
const QByteArray kDecay =
    "1\t6.07\n2\t3.68\n3\t2.23\n4\t1.35\n5\t0.82\n6\t0.50\n7\t0.30\n8\t0.18\n9\t0.11\n10\t0.07\n11\t0.04\n"
    "12\t0.02\n";

// Names that merely resemble built-in ones must keep their own formula, while real built-in names
// win over a formula stored beside them. Each case runs on either line and in both formats.
TEST_F(NamedFormulaTest, AStoredNameIsBuiltInOnlyAsACatalogueKeyOrAGeneratedName) {
    // The name and the formula stored beside it (none: the name alone),
    // the answer to the formula form when it is asked (none: cancelled);
    // then what the window takes: the formula of a custom fit, or the
    // preset ("" when nothing opens); the label a save gives back; how
    // often the formula is asked.
    struct Case {
        const char* name;
        const char* formula;
        const char* letters;
        const char* params;
        const char* answer;
        const char* custom;
        const char* label;
        int asked;
    };
    // The table and the test further down use this same pointer, so comparing addresses is enough
    // to tell "nothing opens" from the null pointer that stands for a preset.
    const char* const kNothing = "";
    // "n=x Gaussian" has no number and stays a custom name. "n=3 Gaussian" is a generated name,
    // with three letters for each of three peaks plus c making ten, so the quadratic stored beside
    // it is ignored. "Half typed" has a broken formula and is asked for like a name without one.
    const Case cases[] = {
        {"Not a Gaussian", "a*exp(-x/b)", "['a', 'b']", "[10.0, 2.0]", nullptr, "a*exp(-x/b)",
         "Not a Gaussian", 0},
        {"Polynomial-free decay", "a*exp(-x/b)", "['a', 'b']", "[10.0, 2.0]", nullptr, "a*exp(-x/b)",
         "Polynomial-free decay", 0},
        {"n=x Gaussian", "a*exp(-x/b)", "['a', 'b']", "[10.0, 2.0]", nullptr, "a*exp(-x/b)", "n=x Gaussian",
         0},
        {"My quadratic", "a*x^2+b*x+c", "['a', 'b', 'c']", "[0.1, -1.0, 6.0]", nullptr, "a*x^2+b*x+c",
         "My quadratic", 0},
        {"a*exp(-b*x)+c", nullptr, "['a', 'b', 'c']", "[10.0, 0.5, 0.0]", nullptr, nullptr, "a*exp(-b*x)+c",
         0},
        {"n=3 Gaussian", "a*x^2+b*x+c", "['a', 'w', 'p', 'a1', 'w1', 'p1', 'a2', 'w2', 'p2', 'c']",
         "[1, 1, 1, 1, 1, 1, 1, 1, 1, 0]", nullptr, nullptr, "n=3 Gaussian", 0},
        {"My model", nullptr, "['a', 'b']", "[2.0, 1.0]", "a*exp(-x/b)", "a*exp(-x/b)", "My model", 1},
        {"My model", nullptr, "['a', 'b']", "[2.0, 1.0]", nullptr, kNothing, nullptr, 1},
        {"Half typed", "a*exp(-x/", "['a', 'b']", "[2.0, 1.0]", "a*exp(-x/b)", "a*exp(-x/b)", "Half typed",
         1},
    };
    // Nine cases, two lines and two formats make 36 rounds, each with a new window.
    for (const Case& k : cases) {
        for (const bool line2 : {false, true}) {
            for (const bool native : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (k.answer ? " answered" : "") +
                             (line2 ? ", Line 2 function line" : ", Line 1") +
                             (native ? ", native" : ", older format"));
                window_ = std::make_unique<MainWindow>();
                prompts_->dialogs.clear();
                formulas_.clear();
                // With nothing queued the formula form counts as cancelled, so the list must be
                // empty for the cases that have no answer.
                if (k.answer != nullptr) {
                    formulas_ << QString::fromLatin1(k.answer);
                }
                // A name alone is stored bare; a name with a formula is stored as a two-item list
                // behind the ^[]^ mark.
                const QByteArray field = k.formula == nullptr ? QByteArray(k.name)
                                                              : "^[]^['" + QByteArray(k.name) + "', '" +
                                                                    QByteArray(k.formula) + "']";
                const QByteArray older =
                    "PXT Project File\n" +
                    (line2 ? older_line1("n=2 Polynomial", "['a', 'b', 'c']", "[0.1, -1.0, 6.0]", kDecay) +
                                 older_function_line2(field, k.letters, k.params)
                           : older_line1(field, k.letters, k.params, kDecay));
                const QString path = file(QStringLiteral("named.pxp"), older);
                if (native) {
                    // The line as the older reader gave it, stored natively.
                    project::ProjectModel model = project::load_project_model(path.toStdString());
                    project::write_project_file(path.toStdString(), model);
                    ASSERT_EQ(project::detect_project_format(path.toStdString()),
                              project::NATIVE_PROJECT_FORMAT);
                }
                open(path);
                EXPECT_EQ(prompts_->dialogs.count(QStringLiteral("Enter Formula")), k.asked)
                    << prompts_->dialogs.join(QLatin1Char(',')).toStdString();
                if (k.custom == kNothing) {
                    // A cancelled form stops the opening: no project name is set and the title
                    // stays bare. There is then nothing to compare or save, so the round ends
                    // here.
                    EXPECT_TRUE(w().projname.empty());
                    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix"));
                    continue;
                }

                ASSERT_EQ(w().projname, path.toStdString()) << pane().toStdString();
                ASSERT_EQ(w().c_line, line2 ? 1 : 0);
                const FitRecord& record = w().dsets[line2 ? 1 : 0].fit_record;
                EXPECT_EQ(w().ui->customchk->isChecked(), k.custom != nullptr);
                if (k.custom != nullptr) {
                    EXPECT_EQ(w().ui->fnBox->toPlainText(), QString::fromLatin1(k.custom));
                    EXPECT_EQ(record.custom_function, k.custom);
                } else {
                    EXPECT_EQ(w().ui->PreChoose->currentText(), QString::fromLatin1(k.name));
                    EXPECT_EQ(record.function_name, k.name);
                }
                EXPECT_FALSE(pane().contains(QStringLiteral("No adjustable coefficients")))
                    << pane().toStdString();

                const project::FitModel stored = saved_fit(line2);
                // The label comes back even where the formula was typed in, so "Half typed" is
                // saved with the repaired a*exp(-x/b).
                EXPECT_EQ(stored.function_name, k.label);
                // A preset is saved with an empty formula. The null pointer is turned into ""
                // because a std::string cannot be compared with null.
                EXPECT_EQ(stored.custom_function, k.custom != nullptr ? k.custom : "");
                // The same count as before the save shows that saving did not ask a second time.
                EXPECT_EQ(prompts_->dialogs.count(QStringLiteral("Enter Formula")), k.asked);
            }
        }
    }
}

}  // namespace
}  // namespace pravix::testing
