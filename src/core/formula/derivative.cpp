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

// v = f(a) and f'(a) = g (times h where the function gives h): a term of
// the chain rule is (a' * g) * h, so that a factor that alone would overflow
// or underflow (1/t of a subnormal t, 1/t^2 of a large one) is applied in
// two steps. Returns whether h was written.
bool function_values(FuncId f, const double* a, double* v, double* g, double* h, std::size_t n) {
    switch (f) {
        case FuncId::exp:
            detail::exp_block(a, v, n);
            std::copy(v, v + n, g);
            return false;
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

// The factors of a power's derivative with respect to its base, a^e with
// v = a^e already formed: the term is ((a' * g) * h) * m. Where a^(e-1)
// over- or underflows though a and v do not (a^-2 of a = 1e-300 beside
// v = 1e300), as (e * v) * (a' / a), the quotient first.
inline void power_base_factors(double a, double e, double v, double& g, double& h, double& m) {
    const double p = e == 0.0 ? 0.0 : std::pow(a, e - 1.0);
    if (e != 0.0 && a != 0.0 && std::isfinite(a) && std::isfinite(v) && v != 0.0 && !std::isnormal(p)) {
        const ScaledReciprocal q = scaled_reciprocal(a);
        g = q.r;
        h = q.s;
        m = e * v;
    } else {
        g = e * p;
        h = 1.0;
        m = 1.0;
    }
}

// Scratch of kBlock values each for run_node.
struct Work {
    double* g;
    double* h;
    double* m;
    double* l;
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
    // side left out: ta and tb give a side's term of the chain rule.
    const auto chain_with = [&](const auto& ta, const auto& tb) {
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
                    t[i] = ta(i, sa * da[i]) + tb(i, sb * db[i]);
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
    const auto same = [](std::size_t, double u) { return u; };
    const auto negated = [](std::size_t, double u) { return -u; };
    const auto times = [](const double* f) { return [f](std::size_t i, double u) { return f[i] * u; }; };
    // ((u * g) * h) * m: a reciprocal in two steps, then a factor.
    const auto scaled = [&w](std::size_t i, double u) { return ((u * w.g[i]) * w.h[i]) * w.m[i]; };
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
            // a'/b - v * (b'/b): the quotients first, as v/b * b' would
            // underflow for a b of 1e160 beside a b' of 1e160.
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = av[i] / bv[i];
                const ScaledReciprocal q = scaled_reciprocal(bv[i]);
                w.g[i] = q.r;
                w.h[i] = q.s;
            }
            chain_with([&w](std::size_t i, double u) { return (u * w.g[i]) * w.h[i]; },
                       [&w, v](std::size_t i, double u) { return -(((u * w.g[i]) * w.h[i]) * v[i]); });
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
                // (b' * log a) * v: log a is within [-745, 710], v is not.
                for (std::size_t i = 0; i < n; ++i) {
                    v[i] = std::pow(av[i], bv[i]);
                    power_base_factors(av[i], bv[i], v[i], w.g[i], w.h[i], w.m[i]);
                    w.l[i] = std::log(av[i]);
                }
                chain_with(scaled, [&w, v](std::size_t i, double u) { return (u * w.l[i]) * v[i]; });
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
    constexpr std::size_t kWork = 4;
    thread_local std::vector<double> scratch;
    if (scratch.size() < (tape.buffers + kWork) * kBlock) {
        scratch.resize((tape.buffers + kWork) * kBlock);
    }
    double* const s = scratch.data();
    const Work work{s, s + kBlock, s + 2 * kBlock, s + 3 * kBlock};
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
