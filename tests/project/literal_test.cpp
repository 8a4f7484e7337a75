/*
 * Pins down how Python-style literal text becomes a Value and which kind of error each refusal
 * carries. literal_eval is the base: it separates malformed text, well-formed text that is no
 * literal, unhashable keys and integers beyond 64 bits. The typed parsers narrow its result to one
 * type, and the payload functions strip the "^[]^" prefix before reading a list. The legacy
 * loader's error kinds rest on these distinctions.
 */
#include "project/literal.hpp"
#include "project/literal_syntax.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pravix::project {
namespace {

using namespace detail;

// The smallest 64-bit integer is accepted although its digits alone would overflow, so the sign
// has to be taken into account before the range check. In the set, True equals 1 and is dropped as
// a duplicate; for a repeated dictionary key the last value wins.
TEST(Literal, ValuesOfEveryKind) {
    // Two C++ details in this table: the expected "\xc3\xa9" is split from "AA" because a hex
    // escape would swallow the letters as further digits, and the bytes value passes its length of
    // 3 because the text ends in a NUL.
    const struct {
        const char* text;
        Value value;
    } cases[] = {
        {"True", Value(true)},
        {"None", Value()},
        {"  42", Value(42)},
        {"-7", Value(-7)},
        {"+7", Value(7)},
        {"0", Value(0)},
        {"00", Value(0)},
        {"1_000", Value(1000)},
        {"0x1F", Value(31)},
        {"0o17", Value(15)},
        {"0B101", Value(5)},
        {"0x_ff", Value(255)},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        {"1.5", Value(1.5)},
        {".5", Value(0.5)},
        {"5.", Value(5.0)},
        {"1e-3", Value(1e-3)},
        {"1_0.2_5", Value(10.25)},
        {"1e999", Value(std::numeric_limits<double>::infinity())},
        {"2j", Value(std::complex<double>(0, 2))},
        {"1+2j", Value(std::complex<double>(1, 2))},
        {"-1.5-2J", Value(std::complex<double>(-1.5, -2))},
        {"'a\\tb'", Value("a\tb")},
        {"\"it's\"", Value("it's")},
        {"r'a\\tb'", Value("a\\tb")},
        {"'''x'''", Value("x")},
        {"'a' \"b\"", Value("ab")},
        {"u'\\u00e9\\x41\\101'", Value("\xc3\xa9"
                                       "AA")},
        {"b'ab\\x00'", Value(Bytes{std::string("ab\0", 3)})},
        {"'\\q'", Value("\\q")},
        {"()", Value::tuple({})},
        {"(1,)", Value::tuple({Value(1)})},
        {"(1)", Value(1)},
        {"1, 2", Value::tuple({Value(1), Value(2)})},
        {"[1, [2, 'x'],]", Value::list({Value(1), Value::list({Value(2), Value("x")})})},
        {"set()", Value(Set{})},
        {"{1, 2, 1, True}", Value(Set{{Value(1), Value(2)}})},
        {"{}", Value(Dict{})},
        {"{'a': 1, 'a': 2}", Value(Dict{{{Value("a"), Value(2)}}})},
        {"{(1, 2): [3]}", Value(Dict{{{Value::tuple({Value(1), Value(2)}), Value::list({Value(3)})}}})},
        {"[1] # comment", Value::list({Value(1)})},
        {"-(1)", Value(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(literal_eval(c.text) == c.value) << literal_eval(c.text).repr();
    }
}

// Names, calls, comparisons and comprehensions are recognised and then refused as value errors,
// not syntax errors, so the parser must know more grammar than literals need. "[{[1]}, nan]" gives
// a type error because the unhashable member comes before the name. Leading spaces are allowed, a
// leading line feed is not.
TEST(Literal, ErrorsByKind) {
    const struct {
        const char* text;
        ProjectErrorKind kind;
    } cases[] = {
        // Malformed text.
        {"[1, 2", ProjectErrorKind::syntax},
        {"1 +", ProjectErrorKind::syntax},
        {"'open", ProjectErrorKind::syntax},
        {"007", ProjectErrorKind::syntax},
        {"1__0", ProjectErrorKind::syntax},
        {"1abc", ProjectErrorKind::syntax},
        {"0x", ProjectErrorKind::syntax},
        {"{1: 2, 3}", ProjectErrorKind::syntax},
        {"x = 1", ProjectErrorKind::syntax},
        {"import os", ProjectErrorKind::syntax},
        {"$", ProjectErrorKind::syntax},
        {"'a' b'b'", ProjectErrorKind::syntax},
        {"b'\xc3\xa9'", ProjectErrorKind::syntax},
        {"'\\x4'", ProjectErrorKind::syntax},
        {"\n1", ProjectErrorKind::syntax},
        // Well-formed, but no literal.
        {"nan", ProjectErrorKind::value},
        {"inf", ProjectErrorKind::value},
        {"true", ProjectErrorKind::value},
        {"1+2", ProjectErrorKind::value},
        {"--1", ProjectErrorKind::value},
        {"-True", ProjectErrorKind::value},
        {"1j+2", ProjectErrorKind::value},
        {"1+2j+3j", ProjectErrorKind::value},
        {"~1", ProjectErrorKind::value},
        {"f(1)", ProjectErrorKind::value},
        {"os.system('x')", ProjectErrorKind::value},
        {"__import__('os')", ProjectErrorKind::value},
        {"a[0]", ProjectErrorKind::value},
        {"[x for x in y]", ProjectErrorKind::value},
        {"lambda: 1", ProjectErrorKind::value},
        {"1 if 2 else 3", ProjectErrorKind::value},
        {"not 1", ProjectErrorKind::value},
        {"1 < 2", ProjectErrorKind::value},
        {"f'x'", ProjectErrorKind::value},
        {"set([1])", ProjectErrorKind::value},
        {"{**a}", ProjectErrorKind::value},
        {"[*a]", ProjectErrorKind::value},
        {"...", ProjectErrorKind::value},
        {"'\\N{DASH}'", ProjectErrorKind::value},
        {"[[1], nan]", ProjectErrorKind::value},
        // Unhashable members and keys.
        {"{[1]}", ProjectErrorKind::type},
        {"{{}: 1}", ProjectErrorKind::type},
        {"{(1, [2])}", ProjectErrorKind::type},
        {"[{[1]}, nan]", ProjectErrorKind::type},
        // Beyond 64 bits.
        {"9223372036854775808", ProjectErrorKind::overflow},
        {"0x1_0000_0000_0000_0000", ProjectErrorKind::overflow},
        {"123456789012345678901234567890", ProjectErrorKind::overflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ProjectError e = testing::catch_project_error([&] { literal_eval(c.text); });
        EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
}

// Nesting has a limit between 50 and 500 levels, and signs count towards it: 500 minus signs give
// a syntax error where "--1" gives a value error.
TEST(Literal, DepthAndDigitsAreBounded) {
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    EXPECT_PROJECT_ERROR(literal_eval(deep), syntax, "");
    EXPECT_PROJECT_ERROR(literal_eval(std::string(500, '-') + "1"), syntax, "");
    EXPECT_NO_THROW(literal_eval(std::string(50, '[') + std::string(50, ']')));
    // Too many digits are refused as a value error, but 301 decimals are still read exactly,
    // giving 1e-301 and not zero.
    EXPECT_PROJECT_ERROR(literal_eval("1." + std::string(5000, '1')), value, "");
    EXPECT_EQ(literal_eval("0." + std::string(300, '0') + "1").as_double(), 1e-301);
    std::string huge = "[";
    // Grows a well-formed list until it exceeds the limit, so length alone can be the reason for
    // the refusal.
    while (huge.size() <= kLiteralMaxLength) {
        huge += "1, ";
    }
    EXPECT_PROJECT_ERROR(literal_eval(huge + "1]"), value, "Value text is too long");
}

// The default replaces empty text only; text that cannot be read still throws and does not fall
// back to it.
TEST(Literal, DefaultOnlyForEmptyText) {
    EXPECT_TRUE(literal("", Value(5)) == Value(5));
    EXPECT_TRUE(literal("  [1]") == Value::list({Value(1)}));
    EXPECT_PROJECT_ERROR(literal("nan"), value, "");
    EXPECT_PROJECT_ERROR(literal("[1"), syntax, "");
}

// The parsers are strict about type: 1 is no bool and True no int, yet a fit type accepts True as
// 1. None or empty text means absent for a fit type and an index, while a bool has no absent form.
TEST(TypedParsers, AcceptAndRefuse) {
    EXPECT_TRUE(parse_bool("True"));
    EXPECT_FALSE(parse_bool("False"));
    EXPECT_PROJECT_ERROR(parse_bool(""), value, "Expected bool");
    EXPECT_PROJECT_ERROR(parse_bool("None"), value, "Expected bool");
    EXPECT_PROJECT_ERROR(parse_bool("1"), value, "Expected bool");
    EXPECT_PROJECT_ERROR(parse_bool("true"), value, "");

    EXPECT_EQ(parse_int("3"), 3);
    EXPECT_EQ(parse_int("None"), std::nullopt);
    EXPECT_PROJECT_ERROR(parse_int("True"), value, "Expected int");

    EXPECT_EQ(parse_fit_type("True"), 1);
    EXPECT_EQ(parse_fit_type("2"), 2);
    EXPECT_EQ(parse_fit_type(""), std::nullopt);
    EXPECT_PROJECT_ERROR(parse_fit_type("1.0"), value, "Expected fit type");

    // A whole double becomes an integer, so 3.0 and 3 give the same Number. 2.5 and infinity stay
    // doubles, and so does 1e300, which does not fit into 64 bits.
    EXPECT_EQ(parse_index("3.0"), Number{std::int64_t{3}});
    EXPECT_EQ(parse_index("7"), Number{std::int64_t{7}});
    EXPECT_EQ(parse_index("2.5"), Number{2.5});
    EXPECT_EQ(parse_index("1e999"), Number{std::numeric_limits<double>::infinity()});
    EXPECT_EQ(parse_index("1e300"), Number{1e300});
    EXPECT_EQ(parse_index(""), std::nullopt);
    EXPECT_EQ(parse_index("None"), std::nullopt);
    EXPECT_PROJECT_ERROR(parse_index("False"), value, "Expected index");
    EXPECT_PROJECT_ERROR(parse_index("'3'"), value, "Expected index");

    // Tuple and list stay distinguishable in the result; a set is refused, although it also holds
    // several values.
    EXPECT_TRUE(parse_sequence("(1, 2)")->is_tuple());
    EXPECT_TRUE(parse_sequence("[1]")->is_list());
    EXPECT_FALSE(parse_sequence("None").has_value());
    EXPECT_PROJECT_ERROR(parse_sequence("5"), value, "Expected sequence");
    EXPECT_PROJECT_ERROR(parse_sequence("{1}"), value, "Expected sequence");
}

// The prefix is removed at the end of the text as well as at the start. What remains must be a
// list: nothing at all or None is a type error.
TEST(PayloadLists, PrefixAndNesting) {
    EXPECT_TRUE(Value::list(parse_payload_list("^[]^['Gaussian', 'a*x']")) ==
                Value::list({Value("Gaussian"), Value("a*x")}));
    EXPECT_TRUE(Value::list(parse_payload_list("['a']^[]^")) == Value::list({Value("a")}));
    EXPECT_PROJECT_ERROR(parse_payload_list("^[]^"), type, "");
    EXPECT_PROJECT_ERROR(parse_payload_list("^[]^None"), type, "");

    // If the first element is itself packed, its list replaces the whole outer one, so 'y' is
    // lost. A packed text in any later position stays as text.
    EXPECT_TRUE(Value::list(parse_nested_payload_list("^[]^[\"^[]^['t', 'x']\", 'y']")) ==
                Value::list({Value("t"), Value("x")}));
    EXPECT_TRUE(Value::list(parse_nested_payload_list("^[]^[1, '^[]^[2]']")) ==
                Value::list({Value(1), Value("^[]^[2]")}));
    // Eleven levels: the tenth unwrapping still leaves a prefix.
    std::string packed = "['end']";
    // Each pass quotes the packed text once more, escaping backslashes and quotes, so those in
    // front of the innermost quotes grow as 1, 3, 7 and so on.
    for (int i = 0; i < 11; ++i) {
        std::string quoted;
        // The loop runs over a temporary copy, and packed is replaced only after it has ended.
        for (const char c : "^[]^" + packed) {
            if (c == '\\' || c == '\'') {
                quoted += '\\';
            }
            quoted += c;
        }
        packed = "['" + quoted + "']";
    }
    const std::vector<Value> stopped = parse_nested_payload_list("^[]^" + packed);
    ASSERT_EQ(stopped.size(), 1u);
    // Reaching the limit is no error: unwrapping just stops and returns the remaining text with
    // its prefix.
    EXPECT_NE(stopped[0].as_text().find("^[]^"), std::string::npos);
}

// Strings come out without quotes, other values as Python would print them. The legacy function
// line [None, 2] gets its name "None" and formula "2" in this form.
TEST(LiteralText, StrOfValues) {
    EXPECT_EQ(literal_text(Value("x")), "x");
    EXPECT_EQ(literal_text(Value()), "None");
    EXPECT_EQ(literal_text(Value(true)), "True");
    EXPECT_EQ(literal_text(Value(0.5)), "0.5");
    EXPECT_EQ(literal_text(Value(2)), "2");
}

}  // namespace
}  // namespace pravix::project
