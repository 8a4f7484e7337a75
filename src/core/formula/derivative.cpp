#include "core/formula/derivative.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/formula/ast.hpp"
#include "core/formula/fast_math.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/program.hpp"
#include "core/formula/warnings.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula {

namespace detail {

enum class DOp : unsigned char { constant, x, param, add, sub, mul, div, pow, neg, func };

struct DNode {
    DOp op = DOp::constant;
    int a = -1;
    int b = -1;
    double value = 0.0;  // constant
    int param = -1;      // param
    FuncId func = FuncId::exp;
    bool uniform = true;      // does not involve x: worked once per call
    std::vector<int> deps;    // the parameters it depends on, ascending
    std::vector<int> from_a;  // per entry of deps: its place in a's deps, or -1
    std::vector<int> from_b;  // the same for b
    // Per entry of deps: the buffer holding that derivative and its sign.
    // A sum or difference in which a parameter enters on one side only, or
    // a negation, refers to its operand's buffer instead of copying it.
    std::vector<std::size_t> tangent;
    std::vector<double> sign;
    std::vector<unsigned char> own;  // 1: worked here, into its own buffer
    std::size_t offset = 0;          // its value's buffer
};

struct Tape {
    std::size_t params = 0;
    std::vector<DNode> nodes;  // operands before their users; the last is the result
    std::size_t buffers = 0;
};

}  // namespace detail

namespace {

using detail::DNode;
using detail::DOp;
using detail::Tape;

constexpr std::size_t kBlock = 256;

// Thrown while building: the body has something not differentiated here.
struct Unsupported {};

class Builder {
public:
    Builder(const std::vector<std::string>& inputs, Tape& tape) : inputs_(inputs), tape_(tape) {}

    int build(const Node& n) {
        if (n.kind != NodeKind::Expression && constant(n)) {
            DNode d;
            d.value = constant_value(n);
            return push(std::move(d));
        }
        switch (n.kind) {
            case NodeKind::Expression:
                return build(*n.children.at(0));
            case NodeKind::Name: {
                const auto it = std::find(inputs_.begin(), inputs_.end(), n.text);
                if (it == inputs_.end()) {
                    throw Unsupported{};
                }
                DNode d;
                if (it == inputs_.begin()) {
                    d.op = DOp::x;
                    d.uniform = false;
                } else {
                    d.op = DOp::param;
                    d.param = static_cast<int>(it - inputs_.begin()) - 1;
                    d.deps = {d.param};
                }
                return push(std::move(d));
            }
            case NodeKind::BinOp: {
                const NodeKind op = n.children.at(1)->kind;
                DNode d;
                switch (op) {
                    case NodeKind::Add:
                        d.op = DOp::add;
                        break;
                    case NodeKind::Sub:
                        d.op = DOp::sub;
                        break;
                    case NodeKind::Mult:
                        d.op = DOp::mul;
                        break;
                    case NodeKind::Div:
                        d.op = DOp::div;
                        break;
                    case NodeKind::Pow:
                        d.op = DOp::pow;
                        break;
                    default:
                        throw Unsupported{};
                }
                d.a = build(*n.children[0]);
                d.b = build(*n.children.at(2));
                return push_binary(std::move(d));
            }
            case NodeKind::UnaryOp: {
                const NodeKind op = n.children.at(0)->kind;
                if (op == NodeKind::UAdd) {
                    return build(*n.children.at(1));
                }
                if (op != NodeKind::USub) {
                    throw Unsupported{};
                }
                DNode d;
                d.op = DOp::neg;
                d.a = build(*n.children.at(1));
                return push_unary(std::move(d));
            }
            case NodeKind::Call: {
                const Node& callee = *n.children.at(0);
                if (callee.kind != NodeKind::QualifiedName || n.children.size() != 2) {
                    throw Unsupported{};
                }
                const auto f = function_by_qualified(callee.text);
                if (!f || *f == FuncId::pi || *f == FuncId::rand || *f == FuncId::sinc) {
                    throw Unsupported{};
                }
                const Node& arg = *n.children[1];
                if (arg.kind == NodeKind::keyword || arg.kind == NodeKind::Starred) {
                    throw Unsupported{};
                }
                DNode d;
                d.op = DOp::func;
                d.func = *f;
                d.a = build(arg);
                return push_unary(std::move(d));
            }
            default:
                throw Unsupported{};
        }
    }

private:
    // Whether n involves no input and no rand(): the model works it once as
    // a plain value (integers exact), and so does the tape.
    bool constant(const Node& n) {
        const auto known = constant_.find(&n);
        if (known != constant_.end()) {
            return known->second;
        }
        bool c = n.kind != NodeKind::Name && n.kind != NodeKind::Subscript;
        if (c && n.kind == NodeKind::Call && n.children.at(0)->kind == NodeKind::QualifiedName) {
            c = function_by_qualified(n.children[0]->text) != FuncId::rand;
        }
        c = c &&
            std::all_of(n.children.begin(), n.children.end(), [&](const NodePtr& k) { return constant(*k); });
        constant_.emplace(&n, c);
        return c;
    }

    // The value the model's evaluator gives a constant subtree where it
    // meets x or a parameter. Its failures leave the body to differences.
    static double constant_value(const Node& n) {
        const WarningCapture quiet;  // the model's own calls report them
        const detail::Program program(n, {});
        double v = 0.0;
        program.run({}, std::span<double>(&v, 1));
        return v;
    }

    const DNode& node(int k) const { return tape_.nodes[static_cast<std::size_t>(k)]; }

    int push(DNode d) {
        if (tape_.nodes.size() >= ModelDerivative::kMaxNodes) {
            throw Unsupported{};
        }
        d.offset = tape_.buffers++;
        const bool passes = d.op == DOp::add || d.op == DOp::sub || d.op == DOp::neg;
        for (std::size_t k = 0; k < d.deps.size(); ++k) {
            const int ia = d.from_a.empty() ? -1 : d.from_a[k];
            const int ib = d.from_b.empty() ? -1 : d.from_b[k];
            if (passes && (ia < 0 || ib < 0)) {
                const bool left = ia >= 0;
                const DNode& e = node(left ? d.a : d.b);
                const auto at = static_cast<std::size_t>(left ? ia : ib);
                const bool flips = d.op == DOp::neg || (d.op == DOp::sub && !left);
                d.tangent.push_back(e.tangent[at]);
                d.sign.push_back(flips ? -e.sign[at] : e.sign[at]);
                d.own.push_back(0);
            } else {
                d.tangent.push_back(tape_.buffers++);
                d.sign.push_back(1.0);
                d.own.push_back(1);
            }
        }
        tape_.nodes.push_back(std::move(d));
        return static_cast<int>(tape_.nodes.size()) - 1;
    }

    static int place(const std::vector<int>& deps, int param) {
        const auto it = std::lower_bound(deps.begin(), deps.end(), param);
        return it != deps.end() && *it == param ? static_cast<int>(it - deps.begin()) : -1;
    }

    int push_unary(DNode d) {
        const DNode& a = node(d.a);
        d.uniform = a.uniform;
        d.deps = a.deps;
        for (std::size_t k = 0; k < d.deps.size(); ++k) {
            d.from_a.push_back(static_cast<int>(k));
        }
        return push(std::move(d));
    }

    int push_binary(DNode d) {
        const DNode& a = node(d.a);
        const DNode& b = node(d.b);
        d.uniform = a.uniform && b.uniform;
        std::set_union(a.deps.begin(), a.deps.end(), b.deps.begin(), b.deps.end(),
                       std::back_inserter(d.deps));
        for (const int p : d.deps) {
            d.from_a.push_back(place(a.deps, p));
            d.from_b.push_back(place(b.deps, p));
        }
        return push(std::move(d));
    }

    const std::vector<std::string>& inputs_;
    Tape& tape_;
    std::unordered_map<const Node*, bool> constant_;
};

// 1/(t * c) for 1 <= c < 4 as r * s, s a power of two: 1/(t * c) itself
// for 2^-1020 <= |t| <= 2^1020, else r from t scaled by 2^64 towards 1
// (a subnormal t, whose reciprocal overflows, or a t whose reciprocal
// would be subnormal).
struct ScaledReciprocal {
    double r;
    double s;
};

inline ScaledReciprocal scaled_reciprocal(double t, double c = 1.0) {
    constexpr double kLow = 0x1p-1020;
    constexpr double kHigh = 0x1p1020;
    constexpr double kScale = 0x1p64;
    const double m = std::fabs(t);
    if (m != 0.0 && m < kLow) {
        return {1.0 / (t * kScale * c), kScale};
    }
    if (m > kHigh && m <= std::numeric_limits<double>::max()) {
        return {1.0 / (t / kScale * c), 1.0 / kScale};
    }
    return {1.0 / (t * c), 1.0};
}

// Arguments from which a square no longer fits: 2^500 squared is 2^1000.
constexpr double kSquareFits = 0x1p500;

// 1 - t*t for |t| <= 1, without the cancellation of t*t next to 1.
inline double one_minus_square(double t) {
    const double m = std::fabs(t);
    return m <= 0.5 ? 1.0 - t * t : (1.0 - m) * (1.0 + m);
}

// From here exp(t/2) is normal.
constexpr double kExpHalves = -1416.0;

// v = f(a) and f'(a) = g (times h where the function gives h): a term of
// the chain rule is (a' * g) * h, so that a factor that alone would overflow
// or underflow (1/t of a subnormal t, 1/t^2 of a large one) is applied in
// two steps. Returns whether the terms need h.
bool function_values(FuncId f, const double* a, double* v, double* g, double* h, std::size_t n) {
    switch (f) {
        case FuncId::exp: {
            detail::exp_block(a, v, n);
            std::copy(v, v + n, g);
            // A subnormal or vanished exp(t) as exp(t/2) twice, which a
            // large a' brings back into the range.
            bool halves = false;
            for (std::size_t i = 0; i < n; ++i) {
                h[i] = 1.0;
                if (v[i] < std::numeric_limits<double>::min() && a[i] >= kExpHalves) {
                    g[i] = std::exp(a[i] / 2.0);
                    h[i] = g[i];
                    halves = true;
                }
            }
            return halves;
        }
        case FuncId::sin:
            detail::sin_block(a, v, n);
            detail::cos_block(a, g, n);
            return false;
        case FuncId::cos:
            detail::cos_block(a, v, n);
            detail::sin_block(a, g, n);
            for (std::size_t i = 0; i < n; ++i) {
                g[i] = -g[i];
            }
            return false;
        default:
            break;
    }
    bool scaled = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = a[i];
        double k = 1.0;
        switch (f) {
            case FuncId::log:
            case FuncId::ln: {
                v[i] = std::log(t);
                const ScaledReciprocal q = scaled_reciprocal(t);
                g[i] = q.r;
                k = q.s;
                scaled = true;
                break;
            }
            case FuncId::log10: {
                v[i] = std::log10(t);
                const ScaledReciprocal q = scaled_reciprocal(t, std::numbers::ln10);
                g[i] = q.r;
                k = q.s;
                scaled = true;
                break;
            }
            case FuncId::sqrt:
                v[i] = std::sqrt(t);
                g[i] = 0.5 / v[i];
                break;
            case FuncId::tan:
                v[i] = std::tan(t);
                g[i] = 1.0 + v[i] * v[i];
                break;
            case FuncId::arcsin:
                v[i] = std::asin(t);
                g[i] = 1.0 / std::sqrt(one_minus_square(t));
                break;
            case FuncId::arccos:
                v[i] = std::acos(t);
                g[i] = -1.0 / std::sqrt(one_minus_square(t));
                break;
            case FuncId::arctan:
                v[i] = std::atan(t);
                scaled = true;
                if (std::fabs(t) <= kSquareFits) {
                    g[i] = 1.0 / (1.0 + t * t);
                } else {
                    // 1/t^2 as 1/t twice; 1 + t^2 rounds to t^2 from 2^27.
                    g[i] = 1.0 / t;
                    k = g[i];
                }
                break;
            case FuncId::sinh:
                v[i] = std::sinh(t);
                g[i] = std::cosh(t);
                break;
            case FuncId::cosh:
                v[i] = std::cosh(t);
                g[i] = std::sinh(t);
                break;
            case FuncId::tanh:
                v[i] = std::tanh(t);
                scaled = true;
                if (std::fabs(t) <= 0.5) {
                    g[i] = 1.0 - v[i] * v[i];
                } else {
                    // sech(t) twice: 1 - tanh^2 cancels, and is 0 from
                    // |t| = 19.1 though sech^2 is representable to 372.
                    const double e = std::exp(-std::fabs(t));
                    g[i] = 2.0 * e / (1.0 + e * e);
                    k = g[i];
                }
                break;
            case FuncId::arcsinh:
                v[i] = std::asinh(t);
                scaled = true;
                if (std::fabs(t) <= kSquareFits) {
                    g[i] = 1.0 / std::sqrt(t * t + 1.0);
                } else {
                    // sqrt(t^2 + 1) rounds to |t| from 2^27.
                    const ScaledReciprocal q = scaled_reciprocal(std::fabs(t));
                    g[i] = q.r;
                    k = q.s;
                }
                break;
            case FuncId::arccosh:
                v[i] = std::acosh(t);
                scaled = true;
                if (t >= 1.0 && t <= 2.0) {
                    g[i] = 1.0 / std::sqrt((t - 1.0) * (t + 1.0));
                } else if (t <= kSquareFits) {
                    g[i] = 1.0 / std::sqrt(t * t - 1.0);
                } else {
                    const ScaledReciprocal q = scaled_reciprocal(t);
                    g[i] = q.r;
                    k = q.s;
                }
                break;
            case FuncId::arctanh:
                v[i] = std::atanh(t);
                g[i] = 1.0 / one_minus_square(t);
                break;
            case FuncId::abs:
                v[i] = std::fabs(t);
                g[i] = t > 0.0 ? 1.0 : (t < 0.0 ? -1.0 : 0.0);
                break;
            default:  // refused when the tape was built
                v[i] = std::numeric_limits<double>::quiet_NaN();
                g[i] = v[i];
                break;
        }
        h[i] = k;
    }
    return scaled;
}

// A factor f of a chain-rule term u * f worked as c * 2^k, for an f beyond
// the double range or subnormal: the term is ((u * g) * h) * m, which is
// u * f rounded once wherever that is representable. Scaling up, the
// powers of two come first (exact until they overflow, when the product
// does too) and the one rounding step last; scaling down, the rounding
// step first.
inline void scaled_factor(double c, int k, double& g, double& h, double& m) {
    constexpr int kTop = 1023;      // the largest power of two
    constexpr int kBottom = -1022;  // the smallest normal one
    int e = 0;
    const double f = std::frexp(c, &e);  // 0.5 <= |f| < 1
    k += e;
    if (k > kTop + 1) {
        // f 2^k = (2f) 2^(k-1); from 2^(3*1023) on every product overflows.
        int rest = std::min(k - 1, 3 * kTop);
        const int first = std::min(rest, kTop);
        rest -= first;
        const int second = std::min(rest, kTop);
        g = std::ldexp(1.0, first);
        h = std::ldexp(1.0, second);
        m = std::ldexp(2.0 * f, rest - second);
    } else if (k < kBottom + 1) {
        // f 2^(bottom+1) is normal; below 2^(3*bottom) every product is 0.
        int rest = std::max(k - (kBottom + 1), 2 * kBottom);
        g = std::ldexp(f, kBottom + 1);
        const int first = std::max(rest, kBottom);
        rest -= first;
        h = std::ldexp(1.0, first);
        m = std::ldexp(1.0, rest);
    } else {
        g = std::ldexp(f, k);
        h = 1.0;
        m = 1.0;
    }
}

// Whether the factor g (with h = m = 1) needs the scaled form: it left the
// normal range though the numbers it is made of are finite and nonzero.
inline bool needs_scaling(double g) {
    return !std::isnormal(g) && !std::isnan(g);
}

// The factors of a power's derivative with respect to its base, a^e with
// v = a^e already formed: e * a^(e-1), the term ((a' * g) * h) * m. Where
// e * a^(e-1) over- or underflows though a does not (-3 a^-4 of a = 1e-77
// is -3e308), from the parts of e * v / a, or where v left the range too,
// of e * (|a|^((e-1)/2))^2.
inline void power_base_factors(double a, double e, double v, double& g, double& h, double& m) {
    h = 1.0;
    m = 1.0;
    if (e == 0.0) {
        g = 0.0;
        return;
    }
    g = e * std::pow(a, e - 1.0);
    if (!needs_scaling(g) || a == 0.0 || !std::isfinite(a)) {
        return;
    }
    int ea = 0;
    const double fa = std::frexp(a, &ea);
    int ee = 0;
    const double fe = std::frexp(e, &ee);
    if (v != 0.0 && std::isfinite(v)) {
        int ev = 0;
        const double fv = std::frexp(v, &ev);
        scaled_factor(fe * fv / fa, ee + ev - ea, g, h, m);
        return;
    }
    const double q = std::pow(std::fabs(a), (e - 1.0) / 2.0);
    if (q == 0.0 || !std::isfinite(q)) {
        return;
    }
    int eq = 0;
    const double fq = std::frexp(q, &eq);
    // A negative base has a real power only for an integer e.
    const bool odd = a < 0.0 && std::fmod(e - 1.0, 2.0) != 0.0;
    scaled_factor((odd ? -fe : fe) * fq * fq, ee + 2 * eq, g, h, m);
}

// The factors of a power's derivative with respect to its exponent,
// log(a) * v: the term ((b' * g) * h) * m.
inline void power_exponent_factors(double l, double v, double& g, double& h, double& m) {
    g = l * v;
    h = 1.0;
    m = 1.0;
    if (needs_scaling(g) && l != 0.0 && v != 0.0 && std::isfinite(l) && std::isfinite(v)) {
        int el = 0;
        const double fl = std::frexp(l, &el);
        int ev = 0;
        const double fv = std::frexp(v, &ev);
        scaled_factor(fl * fv, el + ev, g, h, m);
    }
}

// The factors of a quotient's derivative with respect to its divisor,
// -a / b^2 with v = a/b and q the reciprocal of b: the term
// ((b' * g) * h) * m, from the parts of a and b where -v/b leaves the range
// (a = 1e-250, b = 1e-200 beside b' = 1e110).
inline void divisor_factors(double a, double b, double v, const ScaledReciprocal& q, double& g, double& h,
                            double& m) {
    g = -(v * q.r) * q.s;
    h = 1.0;
    m = 1.0;
    if ((q.s != 1.0 || needs_scaling(g)) && a != 0.0 && std::isfinite(a) && std::isfinite(b)) {
        int ea = 0;
        const double fa = std::frexp(a, &ea);
        int eb = 0;
        const double fb = std::frexp(b, &eb);
        scaled_factor(-fa / (fb * fb), ea - 2 * eb, g, h, m);
    }
}

// Scratch of kBlock values each for run_node: the factors of a term of
// the chain rule for each side of a node.
struct Work {
    double* g;
    double* h;
    double* m;
    double* g2;
    double* h2;
    double* m2;
};

// Works node d over n points: buffers of kBlock values each.
[[gnu::always_inline]] inline void run_node_body(const Tape& tape, const DNode& d, double* buf,
                                                 const double* x, std::span<const double> p, std::size_t n,
                                                 const Work& w) {
    const auto block = [&](std::size_t k) { return buf + k * kBlock; };
    double* v = block(d.offset);
    const DNode* a = d.a >= 0 ? &tape.nodes[static_cast<std::size_t>(d.a)] : nullptr;
    const DNode* b = d.b >= 0 ? &tape.nodes[static_cast<std::size_t>(d.b)] : nullptr;
    const double* av = a != nullptr ? block(a->offset) : nullptr;
    const double* bv = b != nullptr ? block(b->offset) : nullptr;
    const std::size_t nd = d.deps.size();
    // t = ta(i, a') + tb(i, b') for each parameter worked here, a missing
    // side left out: ta and tb give a side's term of the chain rule, and
    // both(i, a', b') the two together.
    const auto chain_both = [&](const auto& ta, const auto& tb, const auto& both) {
        for (std::size_t k = 0; k < nd; ++k) {
            if (d.own[k] == 0) {
                continue;
            }
            double* t = block(d.tangent[k]);
            const int ia = d.from_a.empty() ? -1 : d.from_a[k];
            const int ib = d.from_b.empty() ? -1 : d.from_b[k];
            const auto ka = static_cast<std::size_t>(ia);
            const auto kb = static_cast<std::size_t>(ib);
            if (ia >= 0 && ib >= 0) {
                const double* da = block(a->tangent[ka]);
                const double* db = block(b->tangent[kb]);
                const double sa = a->sign[ka];
                const double sb = b->sign[kb];
                for (std::size_t i = 0; i < n; ++i) {
                    t[i] = both(i, sa * da[i], sb * db[i]);
                }
            } else if (ia >= 0) {
                const double* da = block(a->tangent[ka]);
                const double sa = a->sign[ka];
                for (std::size_t i = 0; i < n; ++i) {
                    t[i] = ta(i, sa * da[i]);
                }
            } else {
                const double* db = block(b->tangent[kb]);
                const double sb = b->sign[kb];
                for (std::size_t i = 0; i < n; ++i) {
                    t[i] = tb(i, sb * db[i]);
                }
            }
        }
    };
    const auto chain_with = [&](const auto& ta, const auto& tb) {
        chain_both(ta, tb, [&](std::size_t i, double ua, double ub) { return ta(i, ua) + tb(i, ub); });
    };
    const auto same = [](std::size_t, double u) { return u; };
    const auto negated = [](std::size_t, double u) { return -u; };
    const auto times = [](const double* f) { return [f](std::size_t i, double u) { return f[i] * u; }; };
    // ((u * g) * h) * m: a factor in steps, for the first side and the second.
    const auto scaled = [&w](std::size_t i, double u) { return ((u * w.g[i]) * w.h[i]) * w.m[i]; };
    const auto scaled2 = [&w](std::size_t i, double u) { return ((u * w.g2[i]) * w.h2[i]) * w.m2[i]; };
    switch (d.op) {
        case DOp::constant:
            std::fill(v, v + n, d.value);
            return;
        case DOp::x:
            std::copy(x, x + n, v);
            return;
        case DOp::param:
            std::fill(v, v + n, p[static_cast<std::size_t>(d.param)]);
            std::fill(block(d.tangent[0]), block(d.tangent[0]) + n, 1.0);
            return;
        case DOp::add:
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = av[i] + bv[i];
            }
            chain_with(same, same);
            return;
        case DOp::sub:
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = av[i] - bv[i];
            }
            chain_with(same, negated);
            return;
        case DOp::mul:
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = av[i] * bv[i];
            }
            chain_with(times(bv), times(av));
            return;
        case DOp::div:
            // a'/b - (a/b^2) * b', each factor in steps where it leaves the
            // range: a/b^2 underflows for a b of 1e160 beside a b' of 1e160.
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = av[i] / bv[i];
                const ScaledReciprocal q = scaled_reciprocal(bv[i]);
                w.g[i] = q.r;
                w.h[i] = q.s;
                divisor_factors(av[i], bv[i], v[i], q, w.g2[i], w.h2[i], w.m2[i]);
            }
            {
                const auto ta = [&w](std::size_t i, double u) { return (u * w.g[i]) * w.h[i]; };
                // Two terms beyond the range whose sum is not (a/a at a
                // subnormal a): (a' - v * b') / b.
                const auto both = [&](std::size_t i, double ua, double ub) {
                    const double t = ta(i, ua) + scaled2(i, ub);
                    return std::isnan(t) ? ta(i, ua - v[i] * ub) : t;
                };
                chain_both(ta, scaled2, both);
            }
            return;
        case DOp::neg:
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = -av[i];
            }
            chain_with(negated, negated);
            return;
        case DOp::pow:
            if (b->uniform && b->deps.empty()) {
                // A fixed exponent: no log of the base, which may be negative.
                const double e = bv[0];
                if (e == 2.0) {
                    for (std::size_t i = 0; i < n; ++i) {
                        v[i] = av[i] * av[i];
                        w.g[i] = 2.0 * av[i];
                    }
                    chain_with(times(w.g), same);
                } else if (e == 1.0) {
                    std::copy(av, av + n, v);
                    chain_with(same, same);
                } else {
                    for (std::size_t i = 0; i < n; ++i) {
                        v[i] = std::pow(av[i], e);
                        power_base_factors(av[i], e, v[i], w.g[i], w.h[i], w.m[i]);
                    }
                    chain_with(scaled, same);
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    v[i] = std::pow(av[i], bv[i]);
                    power_base_factors(av[i], bv[i], v[i], w.g[i], w.h[i], w.m[i]);
                    power_exponent_factors(std::log(av[i]), v[i], w.g2[i], w.h2[i], w.m2[i]);
                }
                chain_with(scaled, scaled2);
            }
            return;
        case DOp::func:
            if (function_values(d.func, av, v, w.g, w.h, n)) {
                chain_with([&w](std::size_t i, double u) { return (u * w.g[i]) * w.h[i]; }, same);
            } else {
                chain_with(times(w.g), same);
            }
            return;
    }
}

PRAVIX_VECTOR_SET_COPIES(void, run_node,
                         (const Tape& tape, const DNode& d, double* buf, const double* x,
                          std::span<const double> p, std::size_t n, const Work& w),
                         (tape, d, buf, x, p, n, w))

// out[i] = sign * t[i]: a column of the result.
[[gnu::always_inline]] inline void signed_copy_body(double* out, const double* t, double sign,
                                                    std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = sign * t[i];
    }
}

PRAVIX_VECTOR_SET_COPIES(void, signed_copy, (double* out, const double* t, double sign, std::size_t n),
                         (out, t, sign, n))

}  // namespace

std::optional<ModelDerivative> ModelDerivative::of(const ModelFunction& function) {
    const ModelCall* call = function.target<ModelCall>();
    if (call == nullptr) {
        return std::nullopt;
    }
    const Model& model = call->model;
    const std::vector<std::string>& inputs = model.inputs();
    const std::string& src = model.source();
    const std::size_t colon = src.find(':');
    if (inputs.size() < 2 || colon == std::string::npos) {
        return std::nullopt;
    }
    auto tape = std::make_shared<Tape>();
    tape->params = inputs.size() - 1;
    try {
        const NodePtr tree =
            parse_formula(num::trim(std::string_view(src).substr(colon + 1)), ParseMode::body);
        Builder(inputs, *tape).build(*tree);
    } catch (const Unsupported&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ModelDerivative(std::move(tape));
}

std::size_t ModelDerivative::parameters() const {
    return tape_->params;
}

void ModelDerivative::operator()(std::span<const double> x, std::span<const double> p, double* jac,
                                 std::size_t ld) const {
    const Tape& tape = *tape_;
    if (p.size() != tape.params) {
        throw TypeError("expected " + num::repr(static_cast<std::int64_t>(tape.params)) +
                        " parameters, got " + num::repr(static_cast<std::int64_t>(p.size())));
    }
    // Work space kept by the thread between calls: a fresh one would cost
    // its page faults on every call.
    constexpr std::size_t kWork = 6;
    thread_local std::vector<double> scratch;
    if (scratch.size() < (tape.buffers + kWork) * kBlock) {
        scratch.resize((tape.buffers + kWork) * kBlock);
    }
    double* const s = scratch.data();
    const Work work{s, s + kBlock, s + 2 * kBlock, s + 3 * kBlock, s + 4 * kBlock, s + 5 * kBlock};
    const std::span<double> buf(s + kWork * kBlock, tape.buffers * kBlock);
    // The copies for the vector set in use.
    const auto run_node = detail::vector_set_copy(run_node_copies);
    const auto signed_copy = detail::vector_set_copy(signed_copy_copies);
    // Nodes without x once, spread over a block.
    for (const DNode& d : tape.nodes) {
        if (!d.uniform) {
            continue;
        }
        run_node(tape, d, buf.data(), nullptr, p, 1, work);
        const auto spread = [&](std::size_t k) {
            double* b = buf.data() + k * kBlock;
            std::fill(b + 1, b + kBlock, b[0]);
        };
        spread(d.offset);
        for (std::size_t k = 0; k < d.deps.size(); ++k) {
            if (d.own[k] != 0) {
                spread(d.tangent[k]);
            }
        }
    }
    const DNode& root = tape.nodes.back();
    const std::size_t n = x.size();
    for (std::size_t off = 0; off < n; off += kBlock) {
        const std::size_t len = std::min(kBlock, n - off);
        for (const DNode& d : tape.nodes) {
            if (!d.uniform) {
                run_node(tape, d, buf.data(), x.data() + off, p, len, work);
            }
        }
        std::size_t k = 0;
        for (std::size_t j = 0; j < tape.params; ++j) {
            double* out = jac + j * ld + off;
            if (k < root.deps.size() && root.deps[k] == static_cast<int>(j)) {
                signed_copy(out, buf.data() + root.tangent[k] * kBlock, root.sign[k], len);
                ++k;
            } else {
                std::fill(out, out + len, 0.0);
            }
        }
    }
}

}  // namespace pravix::formula
