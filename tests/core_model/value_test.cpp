/*
 * Checks Value, a variant type that follows Python's rules for equality, hashing, truth,
 * conversion and printed form. Two equalities are kept apart: operator== also compares the kind,
 * while python_equal compares numbers by value across kinds, as set members and dict keys need.
 * Reading is split likewise: the as_ accessors and items() accept only a matching kind, while
 * to_int and to_double convert and report failure through distinct error types. Most tests are
 * tables whose row names show up in the failure message.
 */
#include "core/model/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/errors.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Value, KindsStayDistinct) {
    EXPECT_EQ(Value().kind(), Value::Kind::none);
    EXPECT_EQ(Value(true).kind(), Value::Kind::boolean);
    EXPECT_EQ(Value(1).kind(), Value::Kind::integer);
    EXPECT_EQ(Value(std::int64_t{1}).kind(), Value::Kind::integer);
    EXPECT_EQ(Value(1.0).kind(), Value::Kind::real);
    // A string literal has to reach a text constructor: as a pointer it would otherwise convert to
    // bool before it converted to std::string.
    EXPECT_EQ(Value("a").kind(), Value::Kind::text);
    EXPECT_EQ(Value(Bytes{"a"}).kind(), Value::Kind::bytes);
    EXPECT_EQ(Value::list({}).kind(), Value::Kind::list);
    EXPECT_EQ(Value::tuple({}).kind(), Value::Kind::tuple);

    // bool vs int vs double, list vs tuple, text vs bytes.
    EXPECT_NE(Value(true), Value(1));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value::list({1, 2}), Value::tuple({1, 2}));
    EXPECT_NE(Value("a"), Value(Bytes{"a"}));
    EXPECT_EQ(Value::list({1, "a", Value()}), Value::list({1, "a", Value()}));
    // NaN differs from itself here as in IEEE arithmetic, so a Value holding it is not equal to a
    // copy of itself.
    EXPECT_NE(Value(kNaN), Value(kNaN));
    // Sets and dicts compare by content, not by the order in which their entries were given.
    EXPECT_EQ(Value(Set{{1, 2, 3}}), Value(Set{{3, 1, 2}}));
    EXPECT_EQ(Value(Dict{{{"a", 1}, {"b", 2}}}), Value(Dict{{{"b", 2}, {"a", 1}}}));
    EXPECT_NE(Value(Dict{{{"a", 1}}}), Value(Dict{{{"a", 2}}}));
}

TEST(Value, PythonEqualityForSetMembersAndKeys) {
    struct Case {
        const char* name;
        Value a;
        Value b;
        bool equal;
    };
    // Integer against double must be compared exactly. 2^53 + 1 has no double of its own and would
    // round to 2^53, so converting the integer first would wrongly call the two equal. Numeric
    // equality also reaches into containers, so [1, True] equals [1.0, 1], but a list still never
    // equals a tuple.
    const Case cases[] = {
        {"true is one", Value(true), Value(1), true},
        {"one is one point zero", Value(1), Value(1.0), true},
        {"false is zero point zero", Value(false), Value(0.0), true},
        {"complex with zero imaginary", Value(std::complex<double>(2, 0)), Value(2), true},
        {"complex imaginary differs", Value(std::complex<double>(2, 1)), Value(2), false},
        {"2^53 + 1 is not its rounded double", Value(std::int64_t{9007199254740993}),
         Value(9007199254740992.0), false},
        {"2^53 equals its double", Value(std::int64_t{9007199254740992}), Value(9007199254740992.0), true},
        {"nan", Value(kNaN), Value(kNaN), false},
        {"text is not a number", Value("1"), Value(1), false},
        {"list items by value", Value::list({1, true}), Value::list({1.0, 1}), true},
        {"list is not a tuple", Value::list({1}), Value::tuple({1}), false},
        {"sets regardless of order", Value(Set{{1, "a"}}), Value(Set{{"a", 1.0}}), true},
        {"dicts by key", Value(Dict{{{1, "x"}}}), Value(Dict{{{true, "x"}}}), true},
        {"none", Value(), Value(), true},
        {"none is not false", Value(), Value(false), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(python_equal(c.a, c.b), c.equal) << c.name;
        // The swapped call guards symmetry: with mixed kinds, the left operand's kind could
        // otherwise steer the comparison to a different answer.
        EXPECT_EQ(python_equal(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

TEST(Value, HashableValues) {
    EXPECT_TRUE(Value(1).is_hashable());
    EXPECT_TRUE(Value("a").is_hashable());
    EXPECT_TRUE(Value().is_hashable());
    // A tuple is hashable only if its items are, checked through nesting; the list inside the last
    // tuple below makes that whole tuple unhashable.
    EXPECT_TRUE(Value::tuple({1, Value::tuple({"a"})}).is_hashable());
    EXPECT_FALSE(Value::list({}).is_hashable());
    EXPECT_FALSE(Value(Set{}).is_hashable());
    EXPECT_FALSE(Value(Dict{}).is_hashable());
    EXPECT_FALSE(Value::tuple({1, Value::list({})}).is_hashable());
}

TEST(Value, AccessorsRefuseOtherKinds) {
    EXPECT_EQ(Value(3).as_int(), 3);
    EXPECT_EQ(Value("x").as_text(), "x");
    EXPECT_EQ(Value::tuple({1, 2}).items().size(), 2u);
    // No widening happens in the accessors: a boolean is not read as an integer, nor an integer as
    // a double, though to_int and to_double accept both.
    EXPECT_THROW(Value(true).as_int(), TypeError);
    EXPECT_THROW(Value(1).as_double(), TypeError);
    EXPECT_THROW(Value(1).items(), TypeError);
    EXPECT_THROW(Value::list({}).dict_items(), TypeError);
}

TEST(Value, TruthValue) {
    struct Case {
        const char* name;
        Value value;
        bool truth;
    };
    // Numbers are false only when equal to zero, so NaN is true and a complex number needs just
    // one nonzero part. Text and containers go by size alone: "0" and a list holding false are
    // both true.
    const Case cases[] = {
        {"none", Value(), false},
        {"false", Value(false), false},
        {"true", Value(true), true},
        {"zero", Value(0), false},
        {"integer", Value(-3), true},
        {"zero double", Value(0.0), false},
        {"negative zero", Value(-0.0), false},
        {"nan", Value(kNaN), true},
        {"complex zero", Value(std::complex<double>(0, 0)), false},
        {"complex", Value(std::complex<double>(0, 1)), true},
        {"empty text", Value(""), false},
        {"text 0", Value("0"), true},
        {"empty bytes", Value(Bytes{}), false},
        {"empty list", Value::list({}), false},
        {"list of false", Value::list({false}), true},
        {"empty tuple", Value::tuple({}), false},
        {"empty set", Value(Set{}), false},
        {"empty dict", Value(Dict{}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.truthy(), c.truth) << c.name;
    }
}

TEST(Value, IntegerConversion) {
    struct Case {
        const char* name;
        Value value;
        std::int64_t expected;
    };
    // Doubles are cut toward zero, so -2.9 gives -2. Near 2^63 doubles are 1024 apart, which makes
    // 2^63 - 1024 the largest one that fits. The last row takes its expected value from
    // numeric_limits because 9223372036854775808, without its minus sign, does not fit in int64_t.
    const Case cases[] = {
        {"false", Value(false), 0},
        {"true", Value(true), 1},
        {"integer", Value(-12), -12},
        {"double truncates", Value(2.9), 2},
        {"negative double truncates toward zero", Value(-2.9), -2},
        {"text", Value("2"), 2},
        {"text with blanks, sign, underscores", Value(" -1_000 "), -1000},
        {"bytes", Value(Bytes{"7"}), 7},
        {"largest double below 2^63", Value(9223372036854774784.0), 9223372036854774784},
        {"-2^63", Value(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.to_int(), c.expected) << c.name;
    }
}

TEST(Value, IntegerConversionErrors) {
    // Text must itself be an integer literal; the truncation applied to the double 2.9 does not
    // extend to "2.5".
    EXPECT_THROW(Value("2.5").to_int(), ValueError);
    EXPECT_THROW(Value("").to_int(), ValueError);
    EXPECT_THROW(Value("two").to_int(), ValueError);
    EXPECT_THROW(Value(kNaN).to_int(), ValueError);
    // Infinity counts as out of range, whereas NaN above is an invalid value; callers can tell
    // them apart by the error type.
    EXPECT_THROW(Value(kInf).to_int(), OverflowError);
    EXPECT_THROW(Value(-kInf).to_int(), OverflowError);
    // This is exactly 2^63, one past the largest int64_t. That maximum rounds up to 2^63 as a
    // double, so a range check written as "not greater than the maximum" would let this value
    // through.
    EXPECT_THROW(Value(9223372036854775808.0).to_int(), OverflowError);
    EXPECT_THROW(Value("99999999999999999999").to_int(), OverflowError);
    EXPECT_THROW(Value().to_int(), TypeError);
    EXPECT_THROW(Value::list({1}).to_int(), TypeError);
    // Complex numbers are refused even with a zero imaginary part, although python_equal treats
    // such a number as equal to the integer.
    EXPECT_THROW(Value(std::complex<double>(1, 0)).to_int(), TypeError);

    try {
        Value("abc").to_int();
        // Reached only if nothing was thrown; FAIL also returns from the test, so the second
        // message would then go unchecked.
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_EQ(e.message(), "invalid literal for int() with base 10: 'abc'");
    }
    try {
        Value().to_int();
        FAIL() << "no error";
    } catch (const TypeError& e) {
        EXPECT_EQ(e.message(),
                  "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
    }
}

TEST(Value, DoubleConversion) {
    EXPECT_EQ(Value(true).to_double(), 1.0);
    EXPECT_EQ(Value(3).to_double(), 3.0);
    EXPECT_EQ(Value(" 2.5 ").to_double(), 2.5);
    // Only infinity is checked here, not its sign.
    EXPECT_TRUE(std::isinf(Value("-inf").to_double()));
    EXPECT_THROW(Value("2,5").to_double(), ValueError);
    EXPECT_THROW(Value().to_double(), TypeError);
}

TEST(Value, DebugText) {
    struct Case {
        Value value;
        const char* text;
    };
    // The texts follow Python's repr. A one-item tuple keeps its comma, a whole double keeps ".0"
    // so that it differs from an integer, and text containing a single quote switches to double
    // quotes. A complex number with a zero real part prints the imaginary part alone, without
    // parentheses. Dict entries print in the order given, although equality ignores that order.
    const Case cases[] = {
        {Value(), "None"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(1), "1"},
        {Value(1.0), "1.0"},
        {Value(-0.0), "-0.0"},
        {Value(1e-5), "1e-05"},
        {Value(kNaN), "nan"},
        {Value(-kInf), "-inf"},
        {Value(std::complex<double>(1, 2)), "(1+2j)"},
        {Value(std::complex<double>(0, 1.5)), "1.5j"},
        {Value(std::complex<double>(-1, -0.5)), "(-1-0.5j)"},
        {Value("a"), "'a'"},
        {Value("it's"), "\"it's\""},
        {Value("a\\b\n\t"), "'a\\\\b\\n\\t'"},
        {Value(std::string("\x01", 1)), "'\\x01'"},
        {Value(Bytes{"a\xff"}), "b'a\\xff'"},
        {Value::list({1, 2.5, "x"}), "[1, 2.5, 'x']"},
        {Value::tuple({}), "()"},
        {Value::tuple({1}), "(1,)"},
        {Value::tuple({1.0, 1.0}), "(1.0, 1.0)"},
        {Value::tuple({1, 1}), "(1, 1)"},
        {Value(Set{}), "set()"},
        {Value(Set{{1}}), "{1}"},
        {Value(Dict{}), "{}"},
        {Value(Dict{{{"a", Value::list({})}, {1, Value()}}}), "{'a': [], 1: None}"},
        {Value::list({Value::tuple({Value::list({})})}), "[([],)]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.repr(), c.text);
    }
}

}  // namespace
}  // namespace pravix
