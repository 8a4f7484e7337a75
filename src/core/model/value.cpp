/*
 * Implements a variant value that behaves like Python's built-in types: checked access,
 * conversion, truth, text form and equality. The as_ accessors and the item getters hand out what
 * is stored or throw through wrong_kind, while to_int and to_double convert between kinds. repr
 * recurses through containers and also supplies the text for conversion errors. Equality comes in
 * two forms: operator== needs the same stored kind at every depth, whereas python_equal lets
 * numbers of different kinds match and carries that rule into containers.
 */
#include "core/model/value.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix {

namespace {

// Being noreturn, it lets an accessor such as items() end in this call without a return value.
[[noreturn]] void wrong_kind(const Value& v, std::string_view wanted) {
    throw TypeError("expected " + std::string(wanted) + ", got '" + std::string(v.type_name()) + "'");
}

// Doubles inside a complex number: repr without a trailing ".0" ("1", "1.5").
std::string complex_part(double d) {
    std::string s = num::repr(d);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) {
        s.resize(s.size() - 2);
    }
    return s;
}

std::string complex_repr(std::complex<double> c) {
    const double re = c.real();
    const double im = c.imag();
    // Only a positive zero real part is left out: (0, 2) gives "2j", but (-0.0, 2) gives "(-0+2j)"
    // so that the sign is not lost.
    if (re == 0.0 && !std::signbit(re)) {
        return complex_part(im) + "j";
    }
    std::string imag = complex_part(im);
    // A part without its own minus sign needs a joining plus, and that includes NaN and infinity:
    // (1.5, 2) gives "(1.5+2j)".
    if (imag[0] != '-') {
        imag.insert(imag.begin(), '+');
    }
    std::string out = "(";
    out += complex_part(re);
    out += imag;
    out += "j)";
    return out;
}

// Takes an unsigned char so that both shifts index within the 16 digits; byte 0x1F becomes \x1f.
void append_hex(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

std::string quoted(std::string_view s, bool bytes) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    // Double quotes are used only when the text holds a single quote and no double one, so it's
    // needs no escape. With both present, single quotes are used and the inner single ones are
    // escaped.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 3);
    if (bytes) {
        out += 'b';
    }
    out += quote;
    for (char ch : s) {
        // Where plain char is signed, bytes from 0x80 up would be negative and would pass the test
        // for control characters below.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == quote || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            // High bytes are escaped only in byte strings. In text they pass through unchanged,
            // which keeps multi-byte UTF-8 characters whole.
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (bytes && c >= 0x80)) {
            append_hex(out, c);
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

// open + the items' texts joined by ", " + close.
std::string join(std::string_view open, const std::vector<Value>& items, std::string_view close) {
    std::string out(open);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += items[i].repr();
    }
    out += close;
    return out;
}

// Integer value of a text holding a whole number, as int() reads it.
std::int64_t int_from_text(std::string_view text, const Value& original) {
    std::int64_t out = 0;
    // A whole number too large for 64 bits is reported apart from text that is no number. Both
    // messages quote the original value, so bytes appear with their b prefix.
    switch (num::parse_int_status(text, out)) {
        case num::IntParse::ok:
            return out;
        case num::IntParse::overflow:
            throw OverflowError("integer out of range: " + original.repr());
        case num::IntParse::invalid:
            break;
    }
    throw ValueError("invalid literal for int() with base 10: " + original.repr());
}

bool unordered_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
    // Counts duplicates as well: {1, 1, 2} does not match {1, 2, 2}. The search is quadratic in
    // the worst case.
    return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// Like the other as_ accessors this converts nothing and throws TypeError for another kind;
// callers that want a conversion use to_int or to_double.
bool Value::as_bool() const {
    if (!is_bool()) {
        wrong_kind(*this, "bool");
    }
    return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
    if (!is_int()) {
        wrong_kind(*this, "int");
    }
    return std::get<std::int64_t>(v_);
}

double Value::as_double() const {
    if (!is_double()) {
        wrong_kind(*this, "float");
    }
    return std::get<double>(v_);
}

std::complex<double> Value::as_complex() const {
    if (!is_complex()) {
        wrong_kind(*this, "complex");
    }
    return std::get<std::complex<double>>(v_);
}

const std::string& Value::as_text() const {
    if (!is_text()) {
        wrong_kind(*this, "str");
    }
    return std::get<std::string>(v_);
}

const Bytes& Value::as_bytes() const {
    if (!is_bytes()) {
        wrong_kind(*this, "bytes");
    }
    return std::get<Bytes>(v_);
}

const std::vector<Value>& Value::items() const {
    // Shares the switch of the non-const overload, which only picks a reference and writes
    // nothing, so the const object stays unchanged.
    return const_cast<Value*>(this)->items();
}

// The reference allows direct edits, and nothing rechecks a set for duplicates afterwards. Dicts
// are refused here and are read through dict_items.
std::vector<Value>& Value::items() {
    switch (kind()) {
        case Kind::list:
            return std::get<List>(v_).items;
        case Kind::tuple:
            return std::get<Tuple>(v_).items;
        case Kind::set:
            return std::get<Set>(v_).items;
        default:
            wrong_kind(*this, "list, tuple or set");
    }
}

const std::vector<std::pair<Value, Value>>& Value::dict_items() const {
    if (!is_dict()) {
        wrong_kind(*this, "dict");
    }
    return std::get<Dict>(v_).items;
}

// Containers, text and bytes count as true when they are not empty, so the text "0" is true. Among
// doubles -0.0 is false and NaN is true, because NaN differs from zero.
bool Value::truthy() const noexcept {
    switch (kind()) {
        case Kind::none:
            return false;
        case Kind::boolean:
            return std::get<bool>(v_);
        case Kind::integer:
            return std::get<std::int64_t>(v_) != 0;
        case Kind::real:
            return std::get<double>(v_) != 0.0;
        case Kind::complex:
            return std::get<std::complex<double>>(v_) != std::complex<double>(0.0, 0.0);
        case Kind::text:
            return !std::get<std::string>(v_).empty();
        case Kind::bytes:
            return !std::get<Bytes>(v_).data.empty();
        case Kind::list:
            return !std::get<List>(v_).items.empty();
        case Kind::tuple:
            return !std::get<Tuple>(v_).items.empty();
        case Kind::set:
            return !std::get<Set>(v_).items.empty();
        case Kind::dict:
            return !std::get<Dict>(v_).items.empty();
    }
    return false;
}

std::int64_t Value::to_int() const {
    switch (kind()) {
        case Kind::boolean:
            return std::get<bool>(v_) ? 1 : 0;
        case Kind::integer:
            return std::get<std::int64_t>(v_);
        case Kind::real: {
            const double d = std::get<double>(v_);
            // NaN must be caught before the range test, whose comparisons are both false for it;
            // the cast would then be undefined.
            if (std::isnan(d)) {
                throw ValueError("cannot convert float NaN to integer");
            }
            if (std::isinf(d)) {
                throw OverflowError("cannot convert float infinity to integer");
            }
            // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The lower bound below is tested
            // with < because -2^63 itself fits.
            const double t = std::trunc(d);
            // 2^63 is exact as a double; every double below it in magnitude fits.
            if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
                throw OverflowError("integer out of range: " + num::repr(d));
            }
            return static_cast<std::int64_t>(t);
        }
        case Kind::text:
            return int_from_text(std::get<std::string>(v_), *this);
        case Kind::bytes:
            return int_from_text(std::get<Bytes>(v_).data, *this);
        default:
            throw TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                            std::string(type_name()) + "'");
    }
}

double Value::to_double() const {
    switch (kind()) {
        case Kind::boolean:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::integer:
            // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.0.
            // numbers_equal therefore compares integers through int_equals_double.
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::real:
            return std::get<double>(v_);
        case Kind::text:
        case Kind::bytes: {
            // Text and bytes share one parser; repr() in the error shows which of the two was
            // given.
            const std::string& s = is_text() ? std::get<std::string>(v_) : std::get<Bytes>(v_).data;
            if (auto d = num::parse_double(s)) {
                return *d;
            }
            throw ValueError("could not convert string to float: " + repr());
        }
        default:
            throw TypeError("float() argument must be a string or a real number, not '" +
                            std::string(type_name()) + "'");
    }
}

// Uses Python's type names rather than the C++ ones, because the error messages here are built
// from them.
std::string_view Value::type_name() const noexcept {
    switch (kind()) {
        case Kind::none:
            return "NoneType";
        case Kind::boolean:
            return "bool";
        case Kind::integer:
            return "int";
        case Kind::real:
            return "float";
        case Kind::complex:
            return "complex";
        case Kind::text:
            return "str";
        case Kind::bytes:
            return "bytes";
        case Kind::list:
            return "list";
        case Kind::tuple:
            return "tuple";
        case Kind::set:
            return "set";
        case Kind::dict:
            return "dict";
    }
    return "";
}

std::string Value::repr() const {
    switch (kind()) {
        case Kind::none:
            return "None";
        case Kind::boolean:
            return std::get<bool>(v_) ? "True" : "False";
        case Kind::integer:
            return num::repr(std::get<std::int64_t>(v_));
        case Kind::real:
            return num::repr(std::get<double>(v_));
        case Kind::complex:
            return complex_repr(std::get<std::complex<double>>(v_));
        case Kind::text:
            return quoted(std::get<std::string>(v_), false);
        case Kind::bytes:
            return quoted(std::get<Bytes>(v_).data, true);
        case Kind::list:
            return join("[", std::get<List>(v_).items, "]");
        case Kind::tuple: {
            const auto& items = std::get<Tuple>(v_).items;
            // A single item needs the trailing comma, "(1,)", since "(1)" would read as a plain
            // number in brackets. An empty tuple gives "()".
            return join("(", items, items.size() == 1 ? ",)" : ")");
        }
        case Kind::set: {
            const auto& items = std::get<Set>(v_).items;
            // "{}" is the text of an empty dict, so an empty set has to be written differently.
            return items.empty() ? std::string("set()") : join("{", items, "}");
        }
        case Kind::dict: {
            std::string out = "{";
            const auto& items = std::get<Dict>(v_).items;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                // Entries appear in stored order, so two dicts that compare equal can have
                // different texts.
                out += items[i].first.repr() + ": " + items[i].second.repr();
            }
            return out + "}";
        }
    }
    return "";
}

bool Value::is_hashable() const noexcept {
    switch (kind()) {
        case Kind::list:
        case Kind::set:
        case Kind::dict:
            return false;
        case Kind::tuple:
            // A tuple is hashable only if its items are, at any depth: (1, [2]) is not, while the
            // empty tuple is.
            return std::all_of(std::get<Tuple>(v_).items.begin(), std::get<Tuple>(v_).items.end(),
                               [](const Value& v) { return v.is_hashable(); });
        default:
            return true;
    }
}

namespace {

bool is_number(const Value& v) {
    return v.is_real() || v.is_complex();
}

// Exact comparison of an integer with a double (no rounding of the integer).
bool int_equals_double(std::int64_t i, double d) {
    // Rules out NaN, infinities, fractions and values outside the 64-bit range, so the cast below
    // is exact and defined. Integer 9007199254740993 then differs from 9007199254740992.0,
    // although converting the integer to double would make them equal.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        return false;
    }
    return static_cast<std::int64_t>(d) == i;
}

// Expects two numbers: whatever is neither complex nor double goes through to_int, which suits
// integers and booleans, so true equals 1 and 1.0.
bool numbers_equal(const Value& a, const Value& b) {
    if (a.is_complex() || b.is_complex()) {
        const auto as_complex = [](const Value& v) {
            return v.is_complex() ? v.as_complex() : std::complex<double>(v.to_double(), 0.0);
        };
        const std::complex<double> ca = as_complex(a);
        const std::complex<double> cb = as_complex(b);
        // A real operand has imaginary part 0, so 1 can equal 1+0j but never 1+2j. The real parts
        // are settled separately because as_complex may have rounded a large integer.
        if (ca.imag() != cb.imag()) {
            return false;
        }
        // Real parts: an integer side compares exactly.
        if (!a.is_complex() && !a.is_double()) {
            return int_equals_double(a.to_int(), cb.real());
        }
        if (!b.is_complex() && !b.is_double()) {
            return int_equals_double(b.to_int(), ca.real());
        }
        return ca.real() == cb.real();
    }
    if (a.is_double() && b.is_double()) {
        return a.as_double() == b.as_double();
    }
    if (a.is_double()) {
        return int_equals_double(b.to_int(), a.as_double());
    }
    if (b.is_double()) {
        return int_equals_double(a.to_int(), b.as_double());
    }
    return a.to_int() == b.to_int();
}

bool sequences_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
    // The form with both end iterators gives false for different lengths instead of reading past
    // the shorter list.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), python_equal);
}

}  // namespace

bool python_equal(const Value& a, const Value& b) {
    // Numbers are handled before the kind test, which would otherwise make 1 and 1.0 unequal. Past
    // this point different kinds never match, so a list never equals a tuple with the same items.
    if (is_number(a) && is_number(b)) {
        return numbers_equal(a, b);
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case Value::Kind::list:
        case Value::Kind::tuple:
            return sequences_equal(a.items(), b.items());
        case Value::Kind::set:
            // With equal sizes, finding each member of a in b is enough as long as the members of
            // a set are distinct. Order does not matter, and nested numbers match across kinds.
            return a.items().size() == b.items().size() &&
                   std::all_of(a.items().begin(), a.items().end(), [&](const Value& x) {
                       return std::any_of(b.items().begin(), b.items().end(),
                                          [&](const Value& y) { return python_equal(x, y); });
                   });
        case Value::Kind::dict:
            return a.dict_items().size() == b.dict_items().size() &&
                   std::all_of(a.dict_items().begin(), a.dict_items().end(), [&](const auto& x) {
                       return std::any_of(b.dict_items().begin(), b.dict_items().end(), [&](const auto& y) {
                           // Key and value must match within the same entry, so {1: 2} equals
                           // {1.0: 2.0} but not {2: 1}.
                           return python_equal(x.first, y.first) && python_equal(x.second, y.second);
                       });
                   });
        default:
            return a == b;
    }
}

bool operator==(const List& a, const List& b) {
    return a.items == b.items;
}

bool operator==(const Tuple& a, const Tuple& b) {
    return a.items == b.items;
}

bool operator==(const Set& a, const Set& b) {
    return unordered_equal(a.items, b.items);
}

bool operator==(const Dict& a, const Dict& b) {
    // Entry order is ignored, but keys and values are compared with the strict operator==, unlike
    // in python_equal.
    return a.items.size() == b.items.size() &&
           std::is_permutation(a.items.begin(), a.items.end(), b.items.begin(), b.items.end());
}

bool operator==(const Value& a, const Value& b) {
    // Variants holding different alternatives are unequal, so integer 1 differs from double 1.0
    // here while python_equal accepts the pair. A NaN is unequal even to itself.
    return a.v_ == b.v_;
}

}  // namespace pravix
