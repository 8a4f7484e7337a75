#pragma once
// A loosely typed value: the items of the older fit list and column tuple,
// and the literal values of the older project format. Booleans, integers and
// doubles are distinct kinds, and so are lists and tuples.

#include <complex>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pravix {

class Value;

// The kinds a Value can hold, besides the scalars bool, int64, double,
// complex and text.
struct None {
    bool operator==(const None&) const = default;
};
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};
struct List {
    std::vector<Value> items;
    friend bool operator==(const List& a, const List& b);
};
struct Tuple {
    std::vector<Value> items;
    friend bool operator==(const Tuple& a, const Tuple& b);
};
// Members are kept unique by whoever builds the set; equal regardless of order.
struct Set {
    std::vector<Value> items;
    friend bool operator==(const Set& a, const Set& b);
};
// Keys in insertion order, unique; kept so by whoever builds the dict.
struct Dict {
    std::vector<std::pair<Value, Value>> items;
    friend bool operator==(const Dict& a, const Dict& b);
};

class Value {
public:
    enum class Kind { none, boolean, integer, real, complex, text, bytes, list, tuple, set, dict };

    Value() noexcept = default;
    Value(None) noexcept {}
    // Only a real bool selects the boolean kind (no pointer-to-bool surprises).
    template <std::same_as<bool> B>
    Value(B b) noexcept : v_(static_cast<bool>(b)) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, char8_t>) Value(I i)
    noexcept : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) noexcept : v_(d) {}
    Value(std::complex<double> c) noexcept : v_(c) {}
    Value(std::string s) noexcept : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Bytes b) noexcept : v_(std::move(b)) {}
    Value(List l) noexcept : v_(std::move(l)) {}
    Value(Tuple t) noexcept : v_(std::move(t)) {}
    Value(Set s) noexcept : v_(std::move(s)) {}
    Value(Dict d) noexcept : v_(std::move(d)) {}

    static Value list(std::vector<Value> items) { return Value(List{std::move(items)}); }
    static Value tuple(std::vector<Value> items) { return Value(Tuple{std::move(items)}); }

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool is_none() const noexcept { return kind() == Kind::none; }
    bool is_bool() const noexcept { return kind() == Kind::boolean; }
    bool is_int() const noexcept { return kind() == Kind::integer; }
    bool is_double() const noexcept { return kind() == Kind::real; }
    bool is_complex() const noexcept { return kind() == Kind::complex; }
    bool is_text() const noexcept { return kind() == Kind::text; }
    bool is_bytes() const noexcept { return kind() == Kind::bytes; }
    bool is_list() const noexcept { return kind() == Kind::list; }
    bool is_tuple() const noexcept { return kind() == Kind::tuple; }
    bool is_set() const noexcept { return kind() == Kind::set; }
    bool is_dict() const noexcept { return kind() == Kind::dict; }
    // A list or a tuple.
    bool is_sequence() const noexcept { return is_list() || is_tuple(); }
    // A bool, an integer or a double.
    bool is_real() const noexcept { return is_bool() || is_int() || is_double(); }

    // Accessors of one kind; TypeError for any other kind.
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;
    std::complex<double> as_complex() const;
    const std::string& as_text() const;
    const Bytes& as_bytes() const;
    // The items of a list, tuple or set.
    const std::vector<Value>& items() const;
    std::vector<Value>& items();
    const std::vector<std::pair<Value, Value>>& dict_items() const;

    // Python's truth value: none, false, zero, empty text and empty
    // containers are false; everything else (NaN included) is true.
    bool truthy() const noexcept;

    // Integer conversion as int() does it: a double is truncated toward zero,
    // a bool is 0 or 1, a text (or byte string) must spell a whole number.
    // TypeError for other kinds, ValueError for NaN and malformed text,
    // OverflowError for infinities and values beyond 64 bits.
    std::int64_t to_int() const;

    // Conversion to double as float() does it: numbers, and texts that spell
    // a number. TypeError / ValueError otherwise.
    double to_double() const;

    // "NoneType", "bool", "int", "float", "complex", "str", "bytes", "list",
    // "tuple", "set", "dict".
    std::string_view type_name() const noexcept;

    // Debug text in the style of Python's repr: 'a', 1, 1.0, None, True,
    // [1, 2], (1,), {1, 2}, {'a': 1}, b'x', (1+2j).
    std::string repr() const;

    // False for lists, sets and dicts, and for tuples holding one: the values
    // that cannot be set members or dict keys.
    bool is_hashable() const noexcept;

    // Same kind and equal value; doubles compare as IEEE doubles (NaN is
    // unequal to itself), sets and dicts regardless of order.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<None, bool, std::int64_t, double, std::complex<double>, std::string, Bytes, List, Tuple, Set,
                 Dict>
        v_;
};

// Equality as Python's == sees it, for telling set members and dict keys
// apart: numbers compare by exact value across bool, int, double and complex
// (True == 1 == 1.0); containers compare item by item with the same rule.
bool python_equal(const Value& a, const Value& b);

}  // namespace pravix
