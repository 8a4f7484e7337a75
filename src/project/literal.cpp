/*
 * Evaluates literal texts from project files and checks them against the type a field needs.
 * parse_literal_syntax makes a tree of nodes, and convert walks it from the leaves up, building
 * plain values only. Sets and dicts drop duplicates by loosely_equal, with loose_hash narrowing
 * the search, so those two must change together. The parse_ functions at the end all start from
 * literal and then accept, convert or reject the value's type.
 */
#include "project/literal.hpp"

#include "project/literal_syntax.hpp"
#include "project/project_constants.hpp"
#include "project/project_error.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

namespace pravix::project::detail {

namespace {

using Node = LiteralNode;
using Kind = LiteralNode::Kind;

[[noreturn]] void malformed() {
    value_error("Malformed literal value");
}

// Sign and magnitude come separately because the negative range reaches one further:
// 9223372036854775808 is accepted with a minus and out of range without it.
Value integer_value(const Node& n, bool negative) {
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (n.too_big || n.mag > kMax + (negative ? 1 : 0)) {
        overflow_error("Integer literal is out of range");
    }
    if (negative) {
        // The smallest value is returned directly, since its magnitude does not fit the signed
        // type and could not be cast and then negated.
        return n.mag == kMax + 1 ? Value(std::numeric_limits<std::int64_t>::min())
                                 : Value(-static_cast<std::int64_t>(n.mag));
    }
    return Value(static_cast<std::int64_t>(n.mag));
}

// An unsigned number constant (no bool).
Value number(const Node& n, bool negative = false) {
    switch (n.kind) {
        case Kind::integer:
            return integer_value(n, negative);
        case Kind::floating:
            return Value(negative ? -n.d : n.d);
        case Kind::imaginary: {
            const std::complex<double> c(0.0, n.d);
            // Negating the whole complex number also turns its zero real part into -0.0.
            return Value(negative ? -c : c);
        }
        // Every other kind ends here, booleans and nested signs included, so a sign can stand only
        // before a plain number.
        default:
            malformed();
    }
}

// Takes off at most one sign and leaves the rest to number.
Value signed_number(const Node& n) {
    if (n.kind == Kind::unary) {
        return number(n.items[0], n.op == '-');
    }
    return number(n);
}

// A tuple is hashable only if all its items are, at every depth: (1, (2, 3)) is, (1, [2]) is not.
bool hashable(const Value& v) {
    if (v.is_list() || v.is_set() || v.is_dict()) {
        return false;
    }
    if (v.is_tuple()) {
        for (const Value& item : v.items()) {
            if (!hashable(item)) {
                return false;
            }
        }
    }
    return true;
}

void require_hashable(const Value& v) {
    if (!hashable(v)) {
        type_error("unhashable type: '" + std::string(v.is_tuple() ? "list" : v.type_name()) + "'");
    }
}

bool is_number(const Value& v) {
    return v.is_real() || v.is_complex();
}

std::complex<double> complex_of(const Value& v) {
    return v.is_complex() ? v.as_complex() : std::complex<double>(v.to_double(), 0.0);
}

// A hash that agrees with loosely_equal: numbers hash by value, so 1,
// 1.0 and True meet in one bucket.
std::size_t loose_hash(const Value& v) {
    const auto mix = [](std::size_t h, std::size_t k) {
        return h ^ (k + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    };
    // -0.0 equals 0.0, so both are hashed as 0.0.
    const auto real_hash = [](double d) { return std::hash<double>{}(d == 0.0 ? 0.0 : d); };
    if (is_number(v)) {
        // Large integers may share a hash after rounding to double, as 9007199254740992 and
        // 9007199254740993 do. That costs one more comparison but merges nothing, because
        // loosely_equal compares integers exactly.
        const std::complex<double> c = complex_of(v);
        return mix(real_hash(c.real()), real_hash(c.imag()));
    }
    if (v.is_text()) {
        // The starting numbers 1, 2 and 3 keep text, bytes and tuples with the same content apart.
        return mix(1, std::hash<std::string>{}(v.as_text()));
    }
    if (v.is_bytes()) {
        return mix(2, std::hash<std::string>{}(v.as_bytes().data));
    }
    if (v.is_tuple()) {
        std::size_t h = 3;
        for (const Value& item : v.items()) {
            h = mix(h, loose_hash(item));
        }
        return h;
    }
    // Remaining kinds share one bucket, where the comparison alone tells them apart.
    return 4;
}

// Positions of already kept members by hash, so building a set or a dict
// stays linear.
class LooseIndex {
public:
    // The position of a kept value loosely equal to `v`, or npos.
    template <typename At>
    std::size_t find(const Value& v, std::size_t hash, At at) const {
        // An equal hash only makes a candidate; loosely_equal decides. `at` turns a position into
        // the kept value, so the index holds no copies and stays valid when the caller's vector
        // grows.
        const auto [first, last] = buckets_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (loosely_equal(at(it->second), v)) {
                return it->second;
            }
        }
        return npos;
    }
    void add(std::size_t hash, std::size_t position) { buckets_.emplace(hash, position); }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::unordered_multimap<std::size_t, std::size_t> buckets_;
};

// Recurses into containers, so an error in any inner item fails the whole literal.
Value convert(const Node& n) {
    switch (n.kind) {
        case Kind::none:
            return Value();
        case Kind::boolean:
            return Value(n.b);
        case Kind::integer:
        case Kind::floating:
        case Kind::imaginary:
            return number(n);
        case Kind::string:
            return Value(n.s);
        case Kind::bytes:
            return Value(Bytes{n.s});
        case Kind::tuple:
        case Kind::list: {
            std::vector<Value> items;
            items.reserve(n.items.size());
            for (const Node& item : n.items) {
                items.push_back(convert(item));
            }
            return n.kind == Kind::tuple ? Value::tuple(std::move(items)) : Value::list(std::move(items));
        }
        case Kind::set: {
            Set set;
            LooseIndex index;
            for (const Node& item : n.items) {
                Value v = convert(item);
                require_hashable(v);
                const std::size_t h = loose_hash(v);
                // The first of several equal members is kept: {1, 1.0, True} becomes a set holding
                // just 1.
                if (index.find(v, h, [&](std::size_t k) -> const Value& { return set.items[k]; }) ==
                    LooseIndex::npos) {
                    // The size before the push is the position the new member will get, so this
                    // line must come first.
                    index.add(h, set.items.size());
                    set.items.push_back(std::move(v));
                }
            }
            return Value(std::move(set));
        }
        case Kind::call_set:
            return Value(Set{});
        case Kind::dict: {
            Dict dict;
            LooseIndex index;
            // Keys and values alternate in the node's items, hence the step of two.
            for (std::size_t i = 0; i + 1 < n.items.size(); i += 2) {
                Value key = convert(n.items[i]);
                Value value = convert(n.items[i + 1]);
                require_hashable(key);
                const std::size_t h = loose_hash(key);
                const std::size_t at =
                    index.find(key, h, [&](std::size_t k) -> const Value& { return dict.items[k].first; });
                if (at != LooseIndex::npos) {
                    // A repeated key keeps its first form and place but takes the last value: {1:
                    // 'a', 1.0: 'b'} becomes {1: 'b'}.
                    dict.items[at].second = std::move(value);
                } else {
                    index.add(h, dict.items.size());
                    dict.items.emplace_back(std::move(key), std::move(value));
                }
            }
            return Value(std::move(dict));
        }
        // The only sum or difference allowed is a real number with an imaginary one, which is how
        // complex constants are written. 1-2j gives (1, -2), while 1+2 is malformed. The left side
        // may carry a sign, the right side may not.
        case Kind::binop: {
            const Value left = signed_number(n.items[0]);
            const Value right = number(n.items[1]);
            if ((left.is_int() || left.is_double()) && right.is_complex()) {
                const std::complex<double> l(left.to_double(), 0.0);
                return Value(n.op == '+' ? l + right.as_complex() : l - right.as_complex());
            }
            malformed();
        }
        default:
            // Signed constants arrive here; any kind not handled above is rejected inside.
            return signed_number(n);
    }
}

}  // namespace

bool loosely_equal(const Value& a, const Value& b) {
    if (is_number(a) && is_number(b)) {
        // Integers and booleans are compared as integers, because going through double would make
        // large neighbours equal.
        if ((a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool())) {
            return a.to_int() == b.to_int();
        }
        return complex_of(a) == complex_of(b);
    }
    return a == b;
}

Value literal_eval(std::string_view text) {
    return convert(parse_literal_syntax(text));
}

// Only a text of no characters gives the fallback; one made of spaces goes to the parser.
Value literal(std::string_view text, const Value& fallback) {
    if (text.empty()) {
        return fallback;
    }
    return literal_eval(text);
}

// Text comes back bare, without quotes; anything else in its written form.
std::string literal_text(const Value& v) {
    return v.is_text() ? v.as_text() : v.repr();
}

// Text yields one item per character, bytes one integer per byte, and a dict its keys. Other kinds
// fail with the caller's message.
std::vector<Value> iterate_items(const Value& v, const std::string& message) {
    switch (v.kind()) {
        case Value::Kind::text: {
            std::vector<Value> out;
            const std::string& s = v.as_text();
            for (std::size_t i = 0; i < s.size();) {
                std::size_t len = 1;
                const auto c = static_cast<unsigned char>(s[i]);
                // The lead byte gives the length of the UTF-8 character, so "é", stored as C3 A9,
                // becomes one item of two bytes. This relies on valid UTF-8; a character cut off
                // at the end is just taken shorter.
                if (c >= 0xF0) {
                    len = 4;
                } else if (c >= 0xE0) {
                    len = 3;
                } else if (c >= 0xC0) {
                    len = 2;
                }
                out.emplace_back(s.substr(i, len));
                i += len;
            }
            return out;
        }
        case Value::Kind::bytes: {
            std::vector<Value> out;
            for (const char c : v.as_bytes().data) {
                // The step through unsigned char makes byte FF 255 instead of a negative number
                // where char is signed.
                out.emplace_back(static_cast<std::int64_t>(static_cast<unsigned char>(c)));
            }
            return out;
        }
        case Value::Kind::list:
        case Value::Kind::tuple:
        case Value::Kind::set:
            return v.items();
        case Value::Kind::dict: {
            std::vector<Value> out;
            for (const auto& entry : v.dict_items()) {
                out.push_back(entry.first);
            }
            return out;
        }
        default:
            type_error(message);
    }
}

// Only a real boolean passes; 0 and 1 are rejected.
bool parse_bool(std::string_view value) {
    const Value v = literal(value);
    if (!v.is_bool()) {
        value_error("Expected bool");
    }
    return v.as_bool();
}

// None reads as absent. A double is rejected even when whole, unlike in parse_index.
std::optional<std::int64_t> parse_int(std::string_view value) {
    const Value v = literal(value);
    if (v.is_none()) {
        return std::nullopt;
    }
    if (!v.is_int()) {
        value_error("Expected int");
    }
    return v.as_int();
}

std::optional<std::int64_t> parse_fit_type(std::string_view value) {
    const Value v = literal(value);
    if (v.is_none()) {
        return std::nullopt;
    }
    // A fit type may be stored as a boolean: True reads as 1 and False as 0.
    if (v.is_bool()) {
        return v.as_bool() ? 1 : 0;
    }
    if (!v.is_int()) {
        value_error("Expected fit type");
    }
    return v.as_int();
}

// Whole doubles become integers, so 3.0 gives 3, while 2.5 stays a double.
std::optional<Number> parse_index(std::string_view value) {
    const Value v = literal(value);
    if (v.is_none()) {
        return std::nullopt;
    }
    if (v.is_int()) {
        return Number{v.as_int()};
    }
    if (v.is_double()) {
        const double d = v.as_double();
        // Infinity equals its own truncation, so it has to be excluded first.
        if (std::isfinite(d) && std::trunc(d) == d) {
            // Whole numbers beyond 64 bits stay doubles; the limit rules clamp them.
            if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
                // The cast is defined only inside this range. The upper test is strict because
                // 2^63 is itself a double but does not fit, whereas -2^63 does.
                return Number{static_cast<std::int64_t>(d)};
            }
        }
        return Number{d};
    }
    value_error("Expected index");
}

// None gives an absent result, which callers can tell from an empty sequence.
std::optional<Value> parse_sequence(std::string_view value) {
    Value v = literal(value);
    if (v.is_none()) {
        return std::nullopt;
    }
    if (!v.is_sequence()) {
        value_error("Expected sequence");
    }
    return v;
}

// Cuts out the first prefix wherever it stands and reads what is left as a sequence; None is an
// error here.
std::vector<Value> parse_payload_list(std::string_view value) {
    std::string rest(value);
    const std::size_t at = rest.find(ARRAY_PREFIX);
    if (at != std::string::npos) {
        rest.erase(at, ARRAY_PREFIX.size());
    }
    const std::optional<Value> seq = parse_sequence(rest);
    if (!seq) {
        type_error("Packed list holds no values");
    }
    return seq->items();
}

// A packed list may hold another packed list as text in its first item. Each round replaces the
// whole list by that inner one, so the outer list's other items are dropped.
std::vector<Value> parse_nested_payload_list(std::string_view value) {
    std::vector<Value> list = parse_payload_list(value);
    // Ten rounds bound the work on deep nesting; after that the list is returned even if its first
    // item is still packed.
    for (int round = 0; round < 10; ++round) {
        if (list.empty() || !list.front().is_text() ||
            list.front().as_text().find(ARRAY_PREFIX) == std::string::npos) {
            break;
        }
        const std::string inner = list.front().as_text();
        list = parse_payload_list(inner);
    }
    return list;
}

}  // namespace pravix::project::detail
