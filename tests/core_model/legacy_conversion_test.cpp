/*
 * Checks the conversions between the typed fit records and their untyped list forms: eight items
 * for a FitRecord, seven for a ColumnMapping. Writing is compared item by item, reading runs
 * through tables of named cases, and round trips join the two. Two things do not survive a round
 * trip: the custom formula, which has no slot, and a sigma-x column that is not below the column
 * count. FitData's fitlist and set_fitlist are tested on top of the same conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/fit_records.hpp"
#include "core/text/errors.hpp"

namespace pravix {
namespace {

using Items = std::vector<Value>;

// Each field set here differs from its default, so one lost in a conversion shows up in a
// comparison.
FitRecord full_record() {
    FitRecord r;
    r.function_name = "n=2 Gaussian";
    r.custom_function = "a*x+b";
    r.letters = {"a", "b", "c"};
    r.fitted_parameters = Array{1.5, -2.0, 0.25};
    r.low_limit = 2;
    r.high_limit = 9;
    r.coefficients = std::vector<Number>{std::int64_t{1}, 2.0, std::int64_t{-3}};
    r.absolute_sigma = true;
    r.fit_type = 2;
    return r;
}

TEST(LegacyFitList, ToLegacyListOrderAndKinds) {
    const Items list = full_record().to_legacy_list();
    // Asserted first because the lines below index up to item 7.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0], Value("n=2 Gaussian"));
    EXPECT_EQ(list[1], Value::list({"a", "b", "c"}));
    EXPECT_EQ(list[2], Value::list({1.5, -2.0, 0.25}));
    EXPECT_EQ(list[3], Value(2));
    EXPECT_EQ(list[4], Value(9));
    // Start values keep integer vs double.
    EXPECT_EQ(list[5], Value::list({1, 2.0, -3}));
    EXPECT_EQ(list[6], Value(true));
    EXPECT_EQ(list[7], Value(2));

    const Items defaults = FitRecord{}.to_legacy_list();
    // Absent fitted parameters and limits are written as absent values, but empty coefficients as
    // an empty list. Reading relies on that difference to restore either state.
    EXPECT_EQ(defaults, (Items{"", Value::list({}), Value(), Value(), Value(), Value::list({}), false, 0}));
}

TEST(LegacyFitList, RoundTripDropsOnlyTheCustomFormula) {
    FitRecord partial;
    partial.function_name = "a*x";
    // Covers the third state of the coefficients: absent, next to the filled and the empty ones in
    // the other two records.
    partial.coefficients = std::nullopt;
    for (const FitRecord& r : {full_record(), FitRecord{}, partial}) {
        FitRecord expected = r;
        // The eight items leave out the formula, so a record read back has it empty even when the
        // source held a*x+b.
        expected.custom_function.clear();
        EXPECT_EQ(FitRecord::from_legacy_list(r.to_legacy_list()), expected) << r.function_name;
    }
}

TEST(LegacyFitList, ReadingTable) {
    struct Case {
        const char* name;
        Value input;
        FitRecord expected;
    };
    FitRecord one_item;
    one_item.function_name = "n=2 Polynomial";
    // A list that ends before its sixth item leaves the coefficients absent. Absent or empty input
    // is different: it gives the default record, whose coefficients are present and empty.
    one_item.coefficients = std::nullopt;

    FitRecord text_letters;
    text_letters.letters = {"a", "b", "\xCF\x83"};  // one letter per character, UTF-8 kept whole
    text_letters.coefficients = std::nullopt;

    // Shared by two rows: the text "2" and the double 2.9 both read as fit type 2, the double by
    // truncation.
    FitRecord fit_type_two;
    fit_type_two.function_name = "f";
    fit_type_two.coefficients = std::vector<Number>{};
    fit_type_two.fit_type = 2;

    FitRecord abs_sigma = fit_type_two;
    abs_sigma.absolute_sigma = true;
    // The row for this record has seven items, so there is no eighth to read and the fit type
    // stays 0.
    abs_sigma.fit_type = 0;

    FitRecord surplus = fit_type_two;
    // The eighth item in this row is true, which reads as 1. The ninth is text that would not
    // convert, and it must not matter.
    surplus.fit_type = 1;

    const Case cases[] = {
        {"absent", Value(), FitRecord{}},
        {"empty list", Value::list({}), FitRecord{}},
        {"empty tuple", Value::tuple({}), FitRecord{}},
        {"one item", Value::list({"n=2 Polynomial"}), one_item},
        {"false name", Value::list({false, "abσ"}), text_letters},
        {"zero name", Value::list({0, "abσ"}), text_letters},
        {"fit type from text",
         Value::list({"f", Value(), Value(), Value(), Value(), Value::list({}), 0, "2"}), fit_type_two},
        {"fit type from double",
         Value::list({"f", Value(), Value(), Value(), Value(), Value::tuple({}), 0, 2.9}), fit_type_two},
        {"absolute sigma 1", Value::list({"f", Value(), Value(), Value(), Value(), Value::list({}), 1}),
         abs_sigma},
        {"absolute sigma false-ish text",
         Value::list({"f", Value(), Value(), Value(), Value(), Value::list({}), ""}),
         [&] {
             FitRecord r = fit_type_two;
             // Seven items again, so the fit type copied from fit_type_two has to go back to 0.
             r.fit_type = 0;
             return r;
         }()},
        {"items after the eighth ignored",
         Value::tuple(
             {"f", Value::list({}), Value(), Value(), Value(), Value::list({}), false, true, "junk"}),
         surplus},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitRecord::from_legacy_list(c.input), c.expected) << c.name;
    }
}

TEST(LegacyFitList, ConversionErrorsReachTheCaller) {
    // The error type tells two failures apart. ValueError means an item of an accepted kind
    // without a usable value, such as the text "two" or a NaN for the fit type. TypeError means
    // the wrong kind altogether, such as a number in place of the whole list or of the letters.
    const Value bad_fit_type =
        Value::list({"f", Value(), Value(), Value(), Value(), Value::list({}), 0, "two"});
    EXPECT_THROW(FitRecord::from_legacy_list(bad_fit_type), ValueError);
    const Value nan_fit_type = Value::list({"f", Value(), Value(), Value(), Value(), Value::list({}), 0,
                                            std::numeric_limits<double>::quiet_NaN()});
    EXPECT_THROW(FitRecord::from_legacy_list(nan_fit_type), ValueError);
    EXPECT_THROW(FitRecord::from_legacy_list(Value(5)), TypeError);
    EXPECT_THROW(FitRecord::from_legacy_list(Value::list({"f", 5})), TypeError);
    EXPECT_THROW(FitRecord::from_legacy_list(Value::list({"f", Value(), "p"})), TypeError);
    EXPECT_THROW(FitRecord::from_legacy_list(Value::list({"f", Value(), Value(), Value::list({})})),
                 TypeError);
    // Text is accepted for the letters, one per character, but not for the coefficients, even when
    // it spells a number.
    EXPECT_THROW(FitRecord::from_legacy_list(Value::list({"f", Value(), Value(), Value(), Value(), "1"})),
                 TypeError);
}

TEST(LegacyFitList, FitlistViewOfTheLine) {
    FitData line;
    EXPECT_TRUE(line.fitlist().empty());

    // A record without a function name gives an empty list whatever else it holds.
    line.fit_record.fitted_parameters = Array{1.0, 2.0};
    line.fit_record.low_limit = 0;
    line.fit_record.high_limit = 5;
    EXPECT_TRUE(line.fitlist().empty());

    // Passing a record instead of a list keeps the custom formula, so the comparison with
    // full_record() holds in full.
    line.set_fitlist(full_record());
    EXPECT_EQ(line.fit_record, full_record());
    EXPECT_EQ(line.fitlist(), full_record().to_legacy_list());

    // Writing a list shares nothing with it.
    Items list = {"g", Value::list({"a"})};
    line.set_fitlist(list);
    list[0] = Value("changed");
    // Appends to the nested list in place. Had the record kept that list rather than its contents,
    // the letters would now include b.
    list[1].items().push_back(Value("b"));
    EXPECT_EQ(line.fit_record.function_name, "g");
    EXPECT_EQ(line.fit_record.letters, (std::vector<std::string>{"a"}));
    // The formula a*x+b from the previous record is gone: writing a list replaces the whole record
    // and does not merge into it.
    EXPECT_EQ(line.fit_record.custom_function, "");

    // A failed read keeps the old record.
    EXPECT_THROW(line.set_fitlist(Items{"h", Value(), Value(), Value(), Value(), Value(), 0, "x"}),
                 ValueError);
    // The unreadable item is the last of the eight, so the name h before it must not have been
    // stored on its own.
    EXPECT_EQ(line.fit_record.function_name, "g");

    // Writing an empty list or absent resets the record.
    line.set_fitlist(Items{});
    EXPECT_EQ(line.fit_record, FitRecord{});
    // Fills the record again, as otherwise the reset by an absent value would pass on a record
    // that is already default.
    line.set_fitlist(full_record());
    line.set_fitlist(Value());
    EXPECT_EQ(line.fit_record, FitRecord{});
}

// Takes the count before the two flags, as the struct does. The tuple form has them the other way
// round, with the count last, so the literals in these tests differ in order.
ColumnMapping mapping(std::int64_t x, std::int64_t y, std::optional<std::int64_t> yerr,
                      std::optional<std::int64_t> xerr, std::int64_t total, bool reordered = false,
                      bool header = false) {
    return ColumnMapping{x, y, yerr, xerr, total, reordered, header};
}

TEST(LegacyColumnTuple, ToLegacyTuple) {
    // The fourth item has two meanings: the sigma-x column if there is one, otherwise the column
    // count. A 3 there is column 3 in the first check, where the count is 4, and the count itself
    // in the second, where the last item is also 3.
    EXPECT_EQ(mapping(0, 1, 2, 3, 4).to_legacy_tuple(), (Items{0, 1, 2, 3, false, false, 4}));
    EXPECT_EQ(mapping(0, 1, 2, std::nullopt, 3).to_legacy_tuple(), (Items{0, 1, 2, 3, false, false, 3}));
    EXPECT_EQ(mapping(0, 1, std::nullopt, std::nullopt, 2).to_legacy_tuple(),
              (Items{0, 1, Value(), 2, false, false, 2}));
    EXPECT_EQ(mapping(3, 0, 1, 2, 5, true, true).to_legacy_tuple(), (Items{3, 0, 1, 2, true, true, 5}));
}

TEST(LegacyColumnTuple, RoundTripWhenSigmaXColumnIsInside) {
    // Reading takes the fourth item as a column only when it is below the count. Column 0 of 6
    // survives, while the mapping with count 0 writes 0 in both places and reads back without a
    // sigma-x column. Column 5 with count 5 would be lost, so no such case is listed.
    const ColumnMapping cases[] = {
        mapping(0, 1, 2, 3, 4),
        mapping(0, 1, 2, std::nullopt, 3),
        mapping(0, 1, std::nullopt, std::nullopt, 2),
        mapping(4, 2, std::nullopt, 0, 6, true, true),
        mapping(0, 1, 2, std::nullopt, 0),
        ColumnMapping{},
    };
    for (const auto& m : cases) {
        EXPECT_EQ(ColumnMapping::from_legacy(m.to_legacy_tuple()), m)
            << Value::tuple(m.to_legacy_tuple()).repr();
    }
}

TEST(LegacyColumnTuple, ReadingTable) {
    struct Case {
        const char* name;
        Value input;
        ColumnMapping expected;
    };
    // Without a seventh item the fourth has to supply the count. Up to 3 it is only a count; above
    // 3 it is also the sigma-x column, so 4 gives column 4 and count 4; absent, it gives count 2.
    // With a seventh item the fourth is compared with it: 3.9 truncates to 3 and " 4 " reads as 4,
    // so column 3 is kept. Fewer than four items give count 0.
    const Case cases[] = {
        {"absent gives the defaults", Value(), ColumnMapping{}},
        {"empty gives the defaults", Value::tuple({}), ColumnMapping{}},
        {"six items, fourth is a count", Value::tuple({0, 1, 2, 3, false, false}),
         mapping(0, 1, 2, std::nullopt, 3)},
        {"six items, fourth above 3 is column and count", Value::tuple({0, 1, 2, 4, false, false}),
         mapping(0, 1, 2, 4, 4)},
        {"six items, absent fourth", Value::tuple({0, 1, Value(), Value(), false, true}),
         mapping(0, 1, std::nullopt, std::nullopt, 2, false, true)},
        {"seven items with absent last read as six", Value::tuple({0, 1, 2, 4, false, false, Value()}),
         mapping(0, 1, 2, 4, 4)},
        {"seven items, column not inside the count", Value::tuple({0, 1, 2, 5, false, false, 5}),
         mapping(0, 1, 2, std::nullopt, 5)},
        {"seven items, column inside", Value::list({0, 1, 2, 3, 0, 1, 4}),
         mapping(0, 1, 2, 3, 4, false, true)},
        {"fewer than four items is empty", Value::tuple({0, 1}), mapping(0, 1, 0, std::nullopt, 0)},
        {"truth values of the flags", Value::tuple({0, 1, 2, 3, "x", Value::list({}), 4}),
         mapping(0, 1, 2, 3, 4, true, false)},
        {"doubles truncate, texts spell numbers", Value::tuple({0.0, "1", 2, 3.9, false, false, " 4 "}),
         mapping(0, 1, 2, 3, 4)},
        {"surplus items ignored", Value::tuple({0, 1, 2, 3, false, false, 4, "junk"}),
         mapping(0, 1, 2, 3, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnMapping::from_legacy(c.input), c.expected) << c.name;
    }
    // Three items are still too few, and the resulting count of 0 makes the mapping false.
    EXPECT_FALSE(static_cast<bool>(ColumnMapping::from_legacy(Value::tuple({0, 1, 2}))));
}

TEST(LegacyColumnTuple, ConversionErrors) {
    EXPECT_THROW(ColumnMapping::from_legacy(Value(3)), TypeError);
    // Text as the whole input is refused, although a single item may be text that spells a number.
    EXPECT_THROW(ColumnMapping::from_legacy(Value("0123")), TypeError);
    EXPECT_THROW(ColumnMapping::from_legacy(Value::tuple({0, 1, 2, 3, false, false, "four"})), ValueError);
    EXPECT_THROW(ColumnMapping::from_legacy(Value::tuple({0, 1, 2, "x", false, false})), ValueError);
    // An absent item is allowed for sigma-y and for the fourth place, but not for the x column.
    EXPECT_THROW(ColumnMapping::from_legacy(Value::tuple({Value(), 1, 2, 3})), TypeError);
    EXPECT_THROW(ColumnMapping::from_legacy(Value::tuple({0, 1, Value::list({}), 3})), TypeError);
}

TEST(LegacyColumnTuple, MappingIsReturnedAndCopiedAsItIs) {
    const ColumnMapping m = mapping(2, 0, 1, std::nullopt, 3, true, false);
    // from_legacy also takes a mapping that is already typed, so a caller need not know which form
    // it holds.
    EXPECT_EQ(ColumnMapping::from_legacy(m), m);
    ColumnMapping c = m.copy();
    EXPECT_EQ(c, m);
    // Changes the copy only; m must keep its x column 2.
    c.x_col = 7;
    EXPECT_EQ(m.x_col, 2);
}

TEST(LegacyColumnTuple, ManualSelection) {
    struct Case {
        const char* name;
        ColumnMapping m;
        bool manual;
    };
    // The count decides which error columns are looked at. Up to two columns neither matters, so 5
    // and 6 pass as standard; with three, sigma-y must be column 2 and sigma-x is ignored; with
    // four, sigma-x must be there too. Five columns are manual even in the standard order, and so
    // are swapped x and y, a header or the reordered flag.
    const Case cases[] = {
        {"defaults", ColumnMapping{}, false},
        {"standard three columns", mapping(0, 1, 2, std::nullopt, 3), false},
        {"standard four columns", mapping(0, 1, 2, 3, 4), false},
        {"initial line mapping", mapping(0, 1, std::nullopt, std::nullopt, 0), false},
        {"two columns ignore error columns", mapping(0, 1, 5, 6, 2), false},
        {"three columns ignore sigma-x", mapping(0, 1, 2, 7, 3), false},
        {"three columns without sigma-y", mapping(0, 1, std::nullopt, std::nullopt, 3), true},
        {"x and y swapped", mapping(1, 0, std::nullopt, std::nullopt, 2), true},
        {"four columns without sigma-x", mapping(0, 1, 2, std::nullopt, 4), true},
        {"five columns", mapping(0, 1, 2, 3, 5), true},
        {"header", mapping(0, 1, 2, 3, 4, false, true), true},
        {"reordered", mapping(0, 1, 2, 3, 4, true, false), true},
        {"negative count", mapping(0, 1, std::nullopt, std::nullopt, -1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.m.uses_manual_selection(), c.manual) << c.name;
    }
}

TEST(LegacyColumnTuple, LengthAndTruth) {
    EXPECT_EQ(mapping(0, 1, std::nullopt, std::nullopt, 0).size(), 0u);
    EXPECT_FALSE(static_cast<bool>(mapping(0, 1, std::nullopt, std::nullopt, 0)));
    // Only a count of exactly 0 makes a mapping empty. A count of -1 still gives size 6 and is
    // true, so neither result shows that the count is usable.
    EXPECT_EQ(mapping(0, 1, std::nullopt, std::nullopt, -1).size(), 6u);
    EXPECT_TRUE(static_cast<bool>(mapping(0, 1, std::nullopt, std::nullopt, -1)));
    // Four columns also give 6, though to_legacy_tuple writes seven items.
    EXPECT_EQ(mapping(0, 1, 2, 3, 4).size(), 6u);
}

}  // namespace
}  // namespace pravix
