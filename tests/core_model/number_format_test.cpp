/*
 * Checks the exact text format_sig_num gives for a number at a chosen count of significant
 * figures, mostly through tables of input and expected string. By default a magnitude from 0.0001
 * up to, but not including, 1e6 is written in fixed notation and other nonzero finite values in
 * scientific. Trailing zeros of the fraction go, down to one digit after the point. Further tests
 * change the bounds, the zero cutoff and the trailing point, pass integers, optionals and vectors,
 * and replay a reference table read from disk.
 */
#include "core/model/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SigCase {
    const char* name;
    double x;
    int sig;
    const char* text;
};

TEST(FormatSigNum, WorkedResultsWithDefaultBounds) {
    // The notation follows the magnitude before rounding: 999999.99999 stays fixed and rounds to
    // 1000000.0, while 1000000.0 itself becomes 1.0E+06. Rounding acts on the stored binary value,
    // so 2.675, held slightly below the tie, gives 2.67, whereas 12.5 is held exactly and goes to
    // the even 12. Whole digits are not cut to the figure count: 1234.5 at 3 figures gives 1234.0,
    // not 1230.0.
    const SigCase cases[] = {
        {"zero", 0.0, 10, "0.0"},
        {"negative zero", -0.0, 10, "0.0"},
        {"one", 1.0, 10, "1.0"},
        {"negative fraction", -2.5, 10, "-2.5"},
        {"one third", 1.0 / 3.0, 10, "0.3333333333"},
        {"two thirds", 2.0 / 3.0, 10, "0.6666666667"},
        {"plain", 123.456, 10, "123.456"},
        {"sci_low itself is fixed", 0.0001, 10, "0.0001"},
        {"just below sci_low", 0.00009999, 10, "9.999E-05"},
        {"small", 0.00001, 10, "1.0E-05"},
        {"below sci_high", 999999.4, 10, "999999.4"},
        {"rounds up to sci_high in fixed", 999999.99999, 10, "1000000.0"},
        {"sci_high itself is scientific", 1000000.0, 10, "1.0E+06"},
        {"large", 1234567.0, 10, "1.234567E+06"},
        {"three-digit exponent", 1e100, 10, "1.0E+100"},
        {"tiny", 1e-300, 10, "1.0E-300"},
        {"float noise removed", 0.1 + 0.2, 12, "0.3"},
        {"xy figures", 123456.789012345, 12, "123456.789012"},
        {"xy figures small", 0.000123456789012345, 12, "0.000123456789012"},
        {"xy figures large", 12345678.9, 12, "1.23456789E+07"},
        {"xy figures tiny", 2.5e-7, 12, "2.5E-07"},
        {"sigma figures", 0.0123, 3, "0.0123"},
        {"below the tie in binary", 2.675, 3, "2.67"},
        {"above the tie in binary", 99.95, 3, "100.0"},
        {"whole keeps zeros", 100.0, 3, "100.0"},
        {"whole keeps inner zero", 250.0, 3, "250.0"},
        {"beyond sig digits stays whole", 1234.5, 3, "1234.0"},
        {"large whole", 500000.0, 3, "500000.0"},
        {"small with three figures", 0.00012345, 3, "0.000123"},
        {"rounds across sci_low", 0.0000999999, 3, "1.0E-04"},
        {"tie to even down", 12.5, 2, "12.0"},
        {"tie to even up", 13.5, 2, "14.0"},
        {"one figure mantissa", 7e8, 1, "7.0E+08"},
        {"fraction zeros go", 0.5, 10, "0.5"},
        {"negative takes its magnitude's notation", -1000000.0, 10, "-1.0E+06"},
        {"negative at sci_low", -0.0001, 10, "-0.0001"},
        {"scientific mantissa rounds up", 9.99999e-5, 3, "1.0E-04"},
        {"nan", kNaN, 10, "nan"},
        {"inf", kInf, 10, "inf"},
        {"-inf", -kInf, 10, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_sig_num(c.x, c.sig), c.text) << c.name;
    }
}

TEST(FormatSigNum, SettingsChangeZeroAndTrailingPoint) {
    // The last argument, when false, drops a bare ".0" but leaves real decimals alone, as 2.5
    // shows.
    EXPECT_EQ(format_sig_num(0.0, 10, 0.0001, 1e6, std::nullopt, false), "0");
    EXPECT_EQ(format_sig_num(1.0, 10, 0.0001, 1e6, std::nullopt, false), "1");
    EXPECT_EQ(format_sig_num(7e8, 1, 0.0001, 1e6, std::nullopt, false), "7E+08");
    EXPECT_EQ(format_sig_num(2.5, 10, 0.0001, 1e6, std::nullopt, false), "2.5");
    // The fifth argument is a cutoff on the magnitude: 1e-13 is below 1e-12 on either side of
    // zero, and the negative one loses its sign.
    EXPECT_EQ(format_sig_num(1e-13, 10, 0.0001, 1e6, 1e-12), "0.0");
    EXPECT_EQ(format_sig_num(-1e-13, 10, 0.0001, 1e6, 1e-12), "0.0");
    // Exactly zero_to is not zero.
    EXPECT_EQ(format_sig_num(1e-12, 10, 0.0001, 1e6, 1e-12), "1.0E-12");
    // Other bounds.
    EXPECT_EQ(format_sig_num(0.05, 10, 0.1, 10.0), "5.0E-02");
    // The upper bound belongs to scientific notation, so 10.0 switches while 9.5 stays fixed.
    EXPECT_EQ(format_sig_num(10.0, 10, 0.1, 10.0), "1.0E+01");
    EXPECT_EQ(format_sig_num(9.5, 10, 0.1, 10.0), "9.5");
}

TEST(FormatSigNum, IntegersAndAbsentValues) {
    EXPECT_EQ(format_sig_num(42, 12), "42.0");
    EXPECT_EQ(format_sig_num(std::int64_t{-7}), "-7.0");
    EXPECT_EQ(format_sig_num(std::int64_t{12345678}, 12), "1.2345678E+07");
    // An absent value becomes empty text, which keeps it apart from a zero ("0.0") and from NaN
    // ("nan").
    EXPECT_EQ(format_sig_num(std::optional<double>{}), "");
    EXPECT_EQ(format_sig_num(std::optional<double>{2.5}), "2.5");
}

TEST(FormatSigNum, ElementWiseKeepsShape) {
    const std::vector<std::vector<std::optional<double>>> table = {{1.0, 2.0}, {0.0, std::nullopt}};
    const std::vector<std::vector<std::string>> expected = {{"1.0", "2.0"}, {"0.0", ""}};
    EXPECT_EQ(format_sig_num(table), expected);

    const std::vector<double> flat = {1.0 / 3.0, 1e7, kNaN};
    EXPECT_EQ(format_sig_num(flat, 3), (std::vector<std::string>{"0.333", "1.0E+07", "nan"}));
    EXPECT_TRUE(format_sig_num(std::vector<double>{}).empty());
}

// Reference texts computed independently for random magnitudes, ties and
// values next to the thresholds and powers of ten.
TEST(FormatSigNum, MatchesReferenceTable) {
    std::ifstream in(PRAVIX_TEST_DATA_DIR "/core_model/format_sig_num_reference.tsv");
    ASSERT_TRUE(in) << "reference table missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto t1 = line.find('\t');
        // Without a first tab, t1 is npos and t1 + 1 wraps to 0; this search then fails too, so
        // the one check on t2 covers both tabs.
        const auto t2 = line.find('\t', t1 + 1);
        ASSERT_NE(t2, std::string::npos) << line;
        const auto x = num::parse_double(line.substr(0, t1));
        // For a row "0.5", tab, "10", tab, "0.5", t1 is 3 and t2 is 6, so the length is 2 and the
        // field is "10".
        const auto sig = num::parse_int(line.substr(t1 + 1, t2 - t1 - 1));
        ASSERT_TRUE(x && sig) << line;
        EXPECT_EQ(format_sig_num(*x, static_cast<int>(*sig)), line.substr(t2 + 1)) << line;
        ++checked;
    }
    // Catches a shortened table, which would otherwise pass on fewer rows; adding or removing rows
    // means changing this number.
    EXPECT_EQ(checked, 1400);
}

TEST(FormatSigNum, SigBelowOneFailsInScientificNotation) {
    // 1e7 is above the default upper bound, so this takes the scientific path, where a mantissa
    // needs at least one figure.
    EXPECT_THROW(format_sig_num(1e7, 0), ValueError);
}

}  // namespace
}  // namespace pravix
