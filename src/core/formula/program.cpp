/*
 * Compiles the tree of a model expression into a flat list of instructions and evaluates it for
 * given arguments. compile() emits operands before the operation that uses them, so an instruction
 * refers to earlier results, and fold() replaces arithmetic on literals as it goes. run() makes
 * two passes: the first computes whatever is a plain number and plans the array operations, the
 * second fuses that plan, assigns registers and works through it in blocks, on several threads for
 * long arrays. While a warnings capture is active, fusing is left out and floating-point flags are
 * gathered per operation.
 */
#include "core/formula/program.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

#include "core/formula/fast_math.hpp"
#include "core/formula/warnings.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula::detail {

namespace {

// Being declared [[noreturn]] lets compile() end its default case with this call and no return
// value.
[[noreturn]] void refuse(const Node& n) {
    throw SyntaxError("Syntax error: '" + std::string(kind_name(n.kind)) +
                      "' is not allowed in a model source");
}

// `digits` comes without its base prefix. BigInt reads the base from the start of the text, as the
// "0x" and "0" added below show, so leading zeros are cut first: a decimal "010" would otherwise
// be taken as octal 8. Binary text is built bit by bit, "101" passing through 1 and 2 to 5. Text
// of zeros alone gives 0.
BigInt parse_int_literal(const std::string& digits, int base) {
    BigInt v = 0;
    if (base == 2) {
        for (const char c : digits) {
            v <<= 1;
            if (c == '1') {
                v |= 1;
            }
        }
        return v;
    }
    const std::size_t nz = digits.find_first_not_of('0');
    if (nz == std::string::npos) {
        return v;
    }
    const std::string d = digits.substr(nz);
    if (base == 16) {
        return BigInt("0x" + d);
    }
    if (base == 8) {
        return BigInt("0" + d);
    }
    return BigInt(d);
}

std::string count_text(std::size_t n) {
    return num::repr(static_cast<std::int64_t>(n));
}

}  // namespace

// The failure of a call with the wrong number of values, worded as the
// fit engine's failure rules expect ("... missing 1 required positional
// argument: 'b'", "... takes 3 positional arguments but 4 were given").
std::string argument_count_message(const std::vector<std::string>& inputs, std::size_t given) {
    // Values fill the parameters from the left, so the missing names are those from index `given`
    // on. Two are joined as "'b' and 'c'", three as "'b', 'c', and 'd'". Equal counts are not a
    // case for this function.
    const std::size_t want = inputs.size();
    if (given < want) {
        const std::size_t missing = want - given;
        std::string names;
        for (std::size_t i = given; i < want; ++i) {
            if (i > given) {
                names += (missing > 2) ? ", " : " ";
                if (i + 1 == want) {
                    names += "and ";
                }
            }
            names += "'" + inputs[i] + "'";
        }
        return "<lambda>() missing " + count_text(missing) + " required positional argument" +
               (missing == 1 ? "" : "s") + ": " + names;
    }
    return "<lambda>() takes " + count_text(want) + " positional argument" + (want == 1 ? "" : "s") +
           " but " + count_text(given) + (given == 1 ? " was" : " were") + " given";
}

namespace {

// Where an array instruction reads an operand.
struct AOperand {
    // The default is a scalar, so an operand an instruction does not use is never mistaken for a
    // register when the plan is scanned. `index` has a meaning for input and reg, `value` for
    // scalar.
    enum class Kind : unsigned char { input, reg, scalar } kind = Kind::scalar;
    int index = 0;  // argument index or virtual register
    double value = 0.0;
};

// `kind` decides which fields count: `op` and `b` for binary, `func` for function, `chain` for
// fused. `a` is used by all four.
struct AInstr {
    enum class Kind : unsigned char { binary, negate, function, fused } kind = Kind::binary;
    NodeKind op = NodeKind::Add;
    FuncId func = FuncId::sin;
    AOperand a;  // the first value of a fused run
    AOperand b;
    int out = 0;     // virtual, then physical register
    int chain = -1;  // a fused run's steps
};

// One step of a fused run: the running value `op` the other operand (or the
// other operand `op` the running value), squared, or negated.
struct Step {
    // For 3 - r with r as the running value, `op` is Sub, `running_right` is true and `other`
    // holds 3. A square or a negation has no other operand and leaves the default scalar there.
    NodeKind op = NodeKind::Add;  // Add, Sub, Mult, Div; Pow squares; USub negates
    bool running_right = false;
    AOperand other;
};

// Points handled per pass over the plan. A register of 256 doubles takes 2 KiB, so the few a plan
// needs fit in a small cache together.
constexpr std::size_t kBlock = 256;
// Arrays from kSplitPoints on are evaluated on the pool's threads, in
// chunks of kChunkBlocks blocks from kParallelPoints on and of
// kShortChunkBlocks below (a mid-size fit's passes, a few dozen
// microseconds each); shorter arrays take less than a hand-over.
constexpr std::size_t kSplitPoints = std::size_t{1} << 12;
// Also the length from which run() prefetches. The smaller chunks below it give a mid-size array
// enough pieces to share: 4096 points are 16 blocks, which make two chunks of 8 but would not fill
// one of 32.
constexpr std::size_t kParallelPoints = std::size_t{1} << 15;
constexpr std::size_t kChunkBlocks = 32;
constexpr std::size_t kShortChunkBlocks = 8;
// Doubles in a 64-byte cache line, which is the step of the prefetch loop.
constexpr std::size_t kLineDoubles = 64 / sizeof(double);

// The bodies of the array kernels, inlined into each vector set's kernels.
#define PRAVIX_ALWAYS_INLINE inline __attribute__((always_inline))

// A null pointer means that the operand is the number beside it. At least one of `a` and `b` must
// be an array, as the last branch reads `b` untested; run() plans no operation on two numbers.
// Three separate loops keep that test out of the per-point work. `o` may be the same block as an
// operand, because point i is read before it is written.
template <class F>
PRAVIX_ALWAYS_INLINE void binary_kernel(const double* a, double sa, const double* b, double sb, double* o,
                                        std::size_t n, F f) {
    if (a != nullptr && b != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            o[i] = f(a[i], b[i]);
        }
    } else if (a != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            o[i] = f(a[i], sb);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            o[i] = f(sa, b[i]);
        }
    }
}

// The switch sits outside the loops, so the operation is chosen once per block. compile() admits
// the operators from Add to Pow, which leaves nothing for the default case to do.
PRAVIX_ALWAYS_INLINE void binary_body(NodeKind op, const double* a, double sa, const double* b, double sb,
                                      double* o, std::size_t n) {
    switch (op) {
        case NodeKind::Add:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return x + y; });
            break;
        case NodeKind::Sub:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return x - y; });
            break;
        case NodeKind::Mult:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return x * y; });
            break;
        case NodeKind::Div:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return x / y; });
            break;
        case NodeKind::FloorDiv:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return floor_divide(x, y); });
            break;
        case NodeKind::Mod:
            binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return remainder(x, y); });
            break;
        case NodeKind::Pow:
            // Squaring by multiplication avoids pow() and matches the kSquare step of a fused run,
            // so a model gives the same squares with fusing on or off. The test here and the one
            // in fusable() belong together.
            if (b == nullptr && sb == 2.0) {
                binary_kernel(a, sa, b, sb, o, n, [](double x, double) { return x * x; });
            } else {
                binary_kernel(a, sa, b, sb, o, n, [](double x, double y) { return std::pow(x, y); });
            }
            break;
        default:
            break;
    }
}

template <class F>
inline void unary_kernel(const double* a, double* o, std::size_t n, F f) {
    for (std::size_t i = 0; i < n; ++i) {
        o[i] = f(a[i]);
    }
}

PRAVIX_ALWAYS_INLINE void negate_body(const double* a, double* o, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        o[i] = -a[i];
    }
}

// A step of a fused run for one block: what it does (StepCode) and the
// other operand's values, or its value when it is a number.
enum StepCode : unsigned char {
    kAdd,
    kSub,   // running - other
    kRsub,  // other - running
    kMul,
    kDiv,
    kRdiv,
    kSquare,
    kNegate,
};

// `p` points at the current block's values of the other operand; when it is null the number `s` is
// used. The pointers move with the block, so run() fills these anew for each one.
struct BlockStep {
    StepCode code = kAdd;
    const double* p = nullptr;
    double s = 0.0;
};

// The one-point counterpart of the switch in fused_tile(). The points left over at the end of a
// block come through here, so a change to a step has to be made in both places.
inline double apply_step(StepCode code, double acc, double v) {
    switch (code) {
        case kAdd:
            return acc + v;
        case kSub:
            return acc - v;
        case kRsub:
            return v - acc;
        case kMul:
            return acc * v;
        case kDiv:
            return acc / v;
        case kRdiv:
            return v / acc;
        case kSquare:
            return acc * acc;
        case kNegate:
            break;
    }
    return -acc;
}

// `s` in every lane of `v`. By reference, as a vector returned by value
// would be passed differently on each set; by a shuffle, as GCC builds an
// initializer list inlined from here lane by lane on AVX-512.
template <class V, std::size_t... L>
PRAVIX_ALWAYS_INLINE void splat(double s, V& v, std::index_sequence<L...>) {
    // Only lane 0 is set, the others are zero. The shuffle then takes index 0 for each lane: (0 *
    // L)... expands to 0, 0, 0, 0 for a vector of four.
    const V first = {s};
    v = __builtin_shufflevector(first, first, (0 * L)...);  // as it is: -0.0 keeps its sign
}

// Vectors of 2, 4 and 8 doubles.
typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));

// Runs a fused run over the tile of kVecs vectors V at a + i, its running
// values in registers: each point is read once and written once. Every step
// rounds as the separate operation does (no contraction), so the values are
// those of the unfused run.
template <class V, std::size_t kVecs>
PRAVIX_ALWAYS_INLINE void fused_tile(const double* a, double sa, const BlockStep* steps, std::size_t nsteps,
                                     double* o, std::size_t i) {
    constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
    const auto lanes = std::make_index_sequence<kLanes>();
    // memcpy loads without assuming alignment: input arrays and registers are ordinary double
    // storage and may start anywhere a double can.
    const auto load = [](const double* p, V& v) { std::memcpy(&v, p, sizeof v); };
    V acc[kVecs] = {};
    // A run may begin with a number. For 3 - x the running values start as 3 in every lane, and
    // the first step subtracts x.
    if (a != nullptr) {
        for (std::size_t j = 0; j < kVecs; ++j) {
            V v;
            load(a + i + j * kLanes, v);
            acc[j] = v;
        }
    } else {
        V s;
        splat(sa, s, lanes);
        for (std::size_t j = 0; j < kVecs; ++j) {
            acc[j] = s;
        }
    }
    for (std::size_t k = 0; k < nsteps; ++k) {
        const BlockStep& st = steps[k];
        // The step `f` with the other operand's values or its number.
        const auto with_other = [&](auto f) {
            if (st.p != nullptr) {
                for (std::size_t j = 0; j < kVecs; ++j) {
                    V v;
                    load(st.p + i + j * kLanes, v);
                    f(acc[j], v);
                }
            } else {
                V v;
                splat(st.s, v, lanes);
                for (std::size_t j = 0; j < kVecs; ++j) {
                    f(acc[j], v);
                }
            }
        };
        switch (st.code) {
            case kAdd:
                with_other([](V& x, const V& y) { x = x + y; });
                break;
            case kSub:
                with_other([](V& x, const V& y) { x = x - y; });
                break;
            case kRsub:
                with_other([](V& x, const V& y) { x = y - x; });
                break;
            case kMul:
                with_other([](V& x, const V& y) { x = x * y; });
                break;
            case kDiv:
                with_other([](V& x, const V& y) { x = x / y; });
                break;
            case kRdiv:
                with_other([](V& x, const V& y) { x = y / x; });
                break;
            case kSquare:
                for (std::size_t j = 0; j < kVecs; ++j) {
                    acc[j] = acc[j] * acc[j];
                }
                break;
            case kNegate:
                for (std::size_t j = 0; j < kVecs; ++j) {
                    acc[j] = -acc[j];
                }
                break;
        }
    }
    // Results are stored after the last step, when all operands of these points have been loaded.
    // This matters because run() may give the output the same register as an operand; storing
    // earlier would overwrite values a later step still reads.
    for (std::size_t j = 0; j < kVecs; ++j) {
        const V v = acc[j];
        std::memcpy(o + i + j * kLanes, &v, sizeof v);
    }
}

// A fused run over a block: tiles of kVecs vectors, then single vectors,
// then single points. A step's latency is hidden by the tile's other
// vectors; the wider the tile, the fewer times the steps are dispatched.
template <class V, std::size_t kVecs>
PRAVIX_ALWAYS_INLINE void fused_body(const double* a, double sa, const BlockStep* steps, std::size_t nsteps,
                                     double* o, std::size_t n) {
    // With AVX2 a tile covers 64 points, so a full block of 256 is four tiles. A last block of 103
    // points is one tile, nine single vectors of 4 and three points by apply_step().
    constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
    std::size_t i = 0;
    for (; i + kLanes * kVecs <= n; i += kLanes * kVecs) {
        fused_tile<V, kVecs>(a, sa, steps, nsteps, o, i);
    }
    for (; i + kLanes <= n; i += kLanes) {
        fused_tile<V, 1>(a, sa, steps, nsteps, o, i);
    }
    for (; i < n; ++i) {
        double acc = a != nullptr ? a[i] : sa;
        for (std::size_t k = 0; k < nsteps; ++k) {
            const BlockStep& st = steps[k];
            acc = apply_step(st.code, acc, st.p != nullptr ? st.p[i] : st.s);
        }
        o[i] = acc;
    }
}

// The array kernels of one vector set, each compiled for that set. They are
// chosen by the set in use (not by the processor alone), so that forcing a
// narrower set forces them too.
struct ArrayKernels {
    void (*binary)(NodeKind op, const double* a, double sa, const double* b, double sb, double* o,
                   std::size_t n);
    void (*negate)(const double* a, double* o, std::size_t n);
    void (*fused)(const double* a, double sa, const BlockStep* steps, std::size_t nsteps, double* o,
                  std::size_t n);
};

// Tiles of 16 vectors: 32 (SSE2), 64 (AVX2) or 128 (AVX-512) points. On
// the narrower sets that is more vectors than registers, yet faster than a
// tile that fits: a run of dependent steps needs that many independent
// vectors to hide each step's latency.
constexpr std::size_t kTileVecs = 16;

// Has no target attribute and so is compiled for the base instruction set. It is the entry for
// processors or settings without the wider sets.
void binary_sse2(NodeKind op, const double* a, double sa, const double* b, double sb, double* o,
                 std::size_t n) {
    binary_body(op, a, sa, b, sb, o, n);
}
void negate_sse2(const double* a, double* o, std::size_t n) {
    negate_body(a, o, n);
}
void fused_sse2(const double* a, double sa, const BlockStep* steps, std::size_t nsteps, double* o,
                std::size_t n) {
    fused_body<Vec2, kTileVecs>(a, sa, steps, nsteps, o, n);
}

// The target attribute applies to this function and to what is inlined into it, which is why the
// bodies are forced inline: a separately compiled body would keep the base set. The function may
// run only where the processor has the set, so calls go through array_kernels().
__attribute__((target("avx2"))) void binary_avx2(NodeKind op, const double* a, double sa, const double* b,
                                                 double sb, double* o, std::size_t n) {
    binary_body(op, a, sa, b, sb, o, n);
}
__attribute__((target("avx2"))) void negate_avx2(const double* a, double* o, std::size_t n) {
    negate_body(a, o, n);
}
__attribute__((target("avx2"))) void fused_avx2(const double* a, double sa, const BlockStep* steps,
                                                std::size_t nsteps, double* o, std::size_t n) {
    fused_body<Vec4, kTileVecs>(a, sa, steps, nsteps, o, n);
}

__attribute__((target("avx512f"))) void binary_avx512(NodeKind op, const double* a, double sa,
                                                      const double* b, double sb, double* o, std::size_t n) {
    binary_body(op, a, sa, b, sb, o, n);
}
__attribute__((target("avx512f"))) void negate_avx512(const double* a, double* o, std::size_t n) {
    negate_body(a, o, n);
}
__attribute__((target("avx512f"))) void fused_avx512(const double* a, double sa, const BlockStep* steps,
                                                     std::size_t nsteps, double* o, std::size_t n) {
    fused_body<Vec8, kTileVecs>(a, sa, steps, nsteps, o, n);
}

// The value of `isa` is the index, so the rows must stand in the order of the VectorIsa
// enumerators: SSE2, AVX2, AVX-512.
const ArrayKernels& array_kernels(VectorIsa isa) {
    static constexpr ArrayKernels kSets[] = {
        {binary_sse2, negate_sse2, fused_sse2},
        {binary_avx2, negate_avx2, fused_avx2},
        {binary_avx512, negate_avx512, fused_avx512},
    };
    return kSets[static_cast<std::size_t>(isa)];
}

// exp, sin and cos have block versions. The three other common cases get a loop of their own, so
// that apply_function() need not find the function again for each point; the rest go that way. `a`
// and `o` may be the same block, since run() reuses registers.
void run_function(FuncId f, const double* a, double* o, std::size_t n) {
    switch (f) {
        case FuncId::exp:
            exp_block(a, o, n);
            break;
        case FuncId::sin:
            sin_block(a, o, n);
            break;
        case FuncId::cos:
            cos_block(a, o, n);
            break;
        case FuncId::log:
        case FuncId::ln:
            unary_kernel(a, o, n, [](double v) { return std::log(v); });
            break;
        case FuncId::sqrt:
            unary_kernel(a, o, n, [](double v) { return std::sqrt(v); });
            break;
        case FuncId::abs:
            unary_kernel(a, o, n, [](double v) { return std::fabs(v); });
            break;
        default:
            unary_kernel(a, o, n, [f](double v) { return apply_function(f, v); });
            break;
    }
}

// An operation a fused run can take as a step: + - * /, squaring, negation.
bool fusable(const AInstr& ai) {
    if (ai.kind == AInstr::Kind::negate) {
        return true;
    }
    if (ai.kind != AInstr::Kind::binary) {
        return false;
    }
    switch (ai.op) {
        case NodeKind::Add:
        case NodeKind::Sub:
        case NodeKind::Mult:
        case NodeKind::Div:
            return true;
        case NodeKind::Pow:
            // A power is taken as a step only when its exponent is exactly the number 2; other
            // powers stay separate instructions and end the run before them. The base must be an
            // array because it becomes the running value.
            return ai.a.kind != AOperand::Kind::scalar && ai.b.kind == AOperand::Kind::scalar &&
                   ai.b.value == 2.0;
        default:
            return false;
    }
}

// `ai` as a step on the running value `running` (one of its operands).
Step as_step(const AInstr& ai, bool running_is_b) {
    // `running_is_b` tells which side the running value stands on; the opposite operand becomes
    // `other`. A square needs neither, as its exponent is implied by the step.
    Step st;
    if (ai.kind == AInstr::Kind::negate) {
        st.op = NodeKind::USub;
        return st;
    }
    st.op = ai.op;
    if (ai.op != NodeKind::Pow) {
        st.running_right = running_is_b;
        st.other = running_is_b ? ai.a : ai.b;
    }
    return st;
}

// Folds the operator and the side into one code so that the kernels need no second test. The side
// is dropped for Add and Mult, where swapping the operands does not change the result.
StepCode step_code(const Step& st) {
    switch (st.op) {
        case NodeKind::Add:
            return kAdd;
        case NodeKind::Sub:
            return st.running_right ? kRsub : kSub;
        case NodeKind::Mult:
            return kMul;
        case NodeKind::Div:
            return st.running_right ? kRdiv : kDiv;
        case NodeKind::Pow:
            return kSquare;
        default:
            return kNegate;
    }
}

// The plan with each element-wise run (an operation whose result only the
// next operation uses, as one of its operands) merged into one fused
// instruction. The fused instruction writes its last operation's register.
std::vector<AInstr> fuse(const std::vector<AInstr>& plan, const AOperand& final_ref,
                         std::vector<std::vector<Step>>& chains) {
    // Counts how often each register is read. The final result counts as a read too, so a value
    // that is also the result cannot vanish inside a run. `b` is looked at for binary instructions
    // only, the others having no second operand.
    std::vector<int> uses(plan.size(), 0);
    for (const AInstr& ai : plan) {
        for (const AOperand* o : {&ai.a, &ai.b}) {
            if (o->kind == AOperand::Kind::reg && (o != &ai.b || ai.kind == AInstr::Kind::binary)) {
                ++uses[static_cast<std::size_t>(o->index)];
            }
        }
    }
    if (final_ref.kind == AOperand::Kind::reg) {
        ++uses[static_cast<std::size_t>(final_ref.index)];
    }
    std::vector<AInstr> out;
    bool open = false;  // out.back() may take one more step
    for (const AInstr& ai : plan) {
        // A function or a general power is copied as it is and closes the run. The next fusable
        // operation then starts a new one, reading the function's register as an ordinary operand.
        if (!fusable(ai)) {
            out.push_back(ai);
            open = false;
            continue;
        }
        const int prev = out.empty() ? -1 : out.back().out;
        const auto is_prev = [&](const AOperand& o) {
            return o.kind == AOperand::Kind::reg && o.index == prev;
        };
        const bool on_a = is_prev(ai.a);
        const bool on_b = ai.kind == AInstr::Kind::binary && ai.op != NodeKind::Pow && is_prev(ai.b);
        // Starts a new run unless the previous result is exactly one of the operands and has no
        // other reader. on_a == on_b covers both "neither" and "both", as in r*r, where a step has
        // room for one other operand. `open` is tested first because prev is -1 while `out` is
        // empty and must not be used as an index.
        if (!open || on_a == on_b || uses[static_cast<std::size_t>(prev)] != 1) {
            out.push_back(ai);
            open = true;
            continue;
        }
        AInstr& run = out.back();
        // An instruction is turned into a fused one when a second operation joins, so a lone
        // operation keeps its simpler kernel. For a*x+b the start is a, the first step multiplies
        // by x and the next adds b.
        if (run.kind != AInstr::Kind::fused) {
            std::vector<Step> first{as_step(run, false)};
            AInstr f;
            f.kind = AInstr::Kind::fused;
            f.a = run.a;
            f.out = run.out;
            f.chain = static_cast<int>(chains.size());
            chains.push_back(std::move(first));
            run = f;
        }
        // The other operand is ready when the run starts: had it been computed later, its
        // instruction would stand last in `out` instead of this run.
        chains[static_cast<std::size_t>(run.chain)].push_back(as_step(ai, on_b));
        // The run now delivers the register of its newest operation, which is the one later
        // instructions refer to. The earlier register is no longer written.
        run.out = ai.out;
    }
    return out;
}

// Shared by all programs in the process. Relaxed access is enough, since no other data depends on
// the flag; a run that has already read it is not affected by a change.
std::atomic<bool> fusing_on{true};

}  // namespace

bool fusing() noexcept {
    return fusing_on.load(std::memory_order_relaxed);
}

void set_fusing(bool on) noexcept {
    fusing_on.store(on, std::memory_order_relaxed);
}

// The order of `inputs` is the order in which run() expects its arguments. The instruction emitted
// last holds the model's result.
Program::Program(const Node& root, std::vector<std::string> inputs) : inputs_(std::move(inputs)) {
    compile(root);
}

// The returned index names the result of this instruction in the operands of later ones and in the
// per-instruction tables of run().
int Program::emit(Instr in) {
    code_.push_back(std::move(in));
    return static_cast<int>(code_.size()) - 1;
}

// Emits the operands first, left before right, and returns the index of the instruction that holds
// the node's value. Forms a model may not use are refused here, at build time; wrong types,
// unknown names and index ranges show up when the model is run.
int Program::compile(const Node& n) {
    switch (n.kind) {
        case NodeKind::Expression:
            return compile(*n.children.at(0));
        case NodeKind::Constant: {
            Scalar c;
            if (n.const_kind == ConstKind::Int) {
                c = Scalar::make_int(parse_int_literal(n.text, n.base));
            } else if (n.const_kind == ConstKind::Float) {
                c = Scalar::make_plain(n.value);
            } else {
                throw SyntaxError("Syntax error: only numeric constants are allowed in a model source");
            }
            constants_.push_back(std::move(c));
            Instr in;
            in.op = OpCode::constant;
            in.a = static_cast<int>(constants_.size()) - 1;
            return emit(std::move(in));
        }
        // A parameter takes precedence over a name in the environment. Any other name is not an
        // error yet: run() looks it up at each call and fails there if it is absent.
        case NodeKind::Name: {
            Instr in;
            const auto it = std::find(inputs_.begin(), inputs_.end(), n.text);
            if (it != inputs_.end()) {
                in.op = OpCode::input;
                in.a = static_cast<int>(it - inputs_.begin());
            } else {
                in.op = OpCode::free_name;
                in.name = n.text;
            }
            return emit(std::move(in));
        }
        case NodeKind::QualifiedName: {
            const auto f = function_by_qualified(n.text);
            Scalar c;
            // pi becomes an ordinary number, so 2*pi folds to one constant. A function name
            // becomes a constant of kind func, which fold() leaves alone and the call instruction
            // expects as its callee.
            if (*f == FuncId::pi) {
                c = Scalar::make_plain(std::numbers::pi);
            } else {
                c.kind = Scalar::Kind::func;
                c.func = *f;
            }
            constants_.push_back(std::move(c));
            Instr in;
            in.op = OpCode::constant;
            in.a = static_cast<int>(constants_.size()) - 1;
            return emit(std::move(in));
        }
        case NodeKind::BinOp: {
            const NodeKind op = n.children.at(1)->kind;
            // The range test relies on the operators from Add to Pow standing together in
            // NodeKind, with no other kind between them.
            if (op < NodeKind::Add || op > NodeKind::Pow) {
                refuse(*n.children[1]);
            }
            Instr in;
            in.op = OpCode::binary;
            in.kind = op;
            // Two statements fix the order left before right. fold() depends on it, as it expects
            // the left constant just before the right one.
            in.a = compile(*n.children[0]);
            in.b = compile(*n.children[2]);
            if (const auto folded = fold(in)) {
                return *folded;
            }
            return emit(std::move(in));
        }
        case NodeKind::UnaryOp: {
            const NodeKind op = n.children.at(0)->kind;
            if (op != NodeKind::USub && op != NodeKind::UAdd) {
                refuse(*n.children[0]);
            }
            Instr in;
            in.op = OpCode::unary;
            in.kind = op;
            in.a = compile(*n.children[1]);
            if (const auto folded = fold(in)) {
                return *folded;
            }
            return emit(std::move(in));
        }
        case NodeKind::Call: {
            Instr in;
            in.op = OpCode::call;
            // The callee is compiled like any expression, so calling something that is not a
            // function is reported by run(). Calls are not folded even with constant arguments;
            // rand() in particular must draw again at each run.
            in.a = compile(*n.children.at(0));
            for (std::size_t k = 1; k < n.children.size(); ++k) {
                const Node& arg = *n.children[k];
                if (arg.kind == NodeKind::keyword || arg.kind == NodeKind::Starred) {
                    refuse(arg);
                }
                in.args.push_back(compile(arg));
            }
            return emit(std::move(in));
        }
        case NodeKind::Subscript: {
            const Node& base = *n.children.at(0);
            const Node& index = *n.children.at(1);
            const auto it = std::find(inputs_.begin(), inputs_.end(), base.text);
            // At most six digits keep the index within int, 999999 being the largest. Whether it
            // lies inside the vector is known only when the arguments are given.
            if (base.kind != NodeKind::Name || it == inputs_.end() || index.kind != NodeKind::Constant ||
                index.const_kind != ConstKind::Int || index.base != 10 || index.text.size() > 6) {
                throw SyntaxError(
                    "Syntax error: only P[i] with a decimal index is allowed in a model source");
            }
            Instr in;
            in.op = OpCode::subscript;
            in.a = static_cast<int>(it - inputs_.begin());
            in.b = static_cast<int>(num::parse_int(index.text).value_or(0));
            return emit(std::move(in));
        }
        default:
            refuse(n);
    }
}

// Plain numbers only: literals fold once at build time; an operation that
// fails stays in the code so the failure comes when the model is called.
std::optional<int> Program::fold(const Instr& in) {
    // Leads from an instruction to its constant and accepts integers and plain numbers. The
    // pointer goes into constants_ and is valid until that list grows.
    auto plain_constant = [&](int idx) -> const Scalar* {
        if (idx < 0 || code_[static_cast<std::size_t>(idx)].op != OpCode::constant) {
            return nullptr;
        }
        const Scalar& c = constants_[static_cast<std::size_t>(code_[static_cast<std::size_t>(idx)].a)];
        return c.kind == Scalar::Kind::integer || c.kind == Scalar::Kind::plain ? &c : nullptr;
    };
    const int last = static_cast<int>(code_.size()) - 1;
    const Scalar* a = plain_constant(in.a);
    const Scalar* b = in.op == OpCode::binary ? plain_constant(in.b) : nullptr;
    // The operands must be the last instructions, because they are removed when folding succeeds
    // and no later index may be left pointing at them. In 2*3+1 the code shrinks from 2, 3 to 6,
    // then from 6, 1 to 7; x*2*3 stays as it is, since its left operand is x*2.
    if (a == nullptr || (in.op == OpCode::binary && (b == nullptr || in.a != last - 1 || in.b != last)) ||
        (in.op == OpCode::unary && in.a != last)) {
        return std::nullopt;
    }
    Scalar value;
    try {
        value = in.op == OpCode::binary ? binary(in.kind, *a, *b) : unary(in.kind, *a);
    } catch (const Error&) {
        return std::nullopt;
    }
    // Removes the operand instructions. Their constants remain in constants_ unused, which keeps
    // the indices of the others valid. The value was computed before the push_back below, which
    // may move the list that `a` and `b` point into.
    code_.resize(in.op == OpCode::binary ? code_.size() - 2 : code_.size() - 1);
    constants_.push_back(std::move(value));
    Instr c;
    c.op = OpCode::constant;
    c.a = static_cast<int>(constants_.size()) - 1;
    return emit(std::move(c));
}

// The length `out` must have for run(): that of the first array argument, or 1 when there is none.
// A vector argument, which is read by subscript, does not count.
std::size_t Program::result_size(std::span<const Arg> args) {
    for (const Arg& a : args) {
        if (a.kind == Arg::Kind::array) {
            return a.values.size();
        }
    }
    return 1;
}

// Writes one value per point to `out` and returns true when the result depends on an array.
// Otherwise the single value is copied to all of `out` and the return value is false. `env`
// supplies values for names that are not parameters and may be null. The program itself is not
// changed.
bool Program::run(std::span<const Arg> args, std::span<double> out,
                  const std::map<std::string, double>* env) const {
    if (args.size() != inputs_.size()) {
        throw TypeError(argument_count_message(inputs_, args.size()));
    }
    bool have_array = false;
    std::size_t n = 1;
    for (const Arg& a : args) {
        if (a.kind != Arg::Kind::array) {
            continue;
        }
        // The first array sets the length and the others must equal it; an array of length 1 is
        // not stretched. With length 0 the first pass still runs and can fail, while the second
        // has no blocks.
        if (!have_array) {
            n = a.values.size();
            have_array = true;
        } else if (a.values.size() != n) {
            throw ValueError("operands could not be broadcast together");
        }
    }
    if (out.size() != n) {
        throw ValueError("output size does not match the input arrays");
    }
    const bool capture = active_capture() != nullptr;
    // Drops flags left by earlier work on this thread, which would otherwise be reported as raised
    // by this model.
    if (capture) {
        clear_fp_flags();
    }

    // Pass 1: everything that does not involve an array, in evaluation order;
    // array operations are checked and planned.
    std::vector<Scalar> vals(code_.size());
    // Runs parallel to `vals`; an entry is meaningful where the value's kind is array and then
    // tells where the points come from.
    std::vector<AOperand> aref(code_.size());
    std::vector<AInstr> plan;
    auto as_operand = [&](int idx) -> AOperand {
        const Scalar& v = vals[static_cast<std::size_t>(idx)];
        if (v.kind == Scalar::Kind::array) {
            return aref[static_cast<std::size_t>(idx)];
        }
        AOperand o;
        o.value = number_value(v);
        return o;
    };
    // Gives each planned operation a register of its own, numbered by its place in the plan, so a
    // register is written once. The mapping to few physical registers comes later, after fusing.
    auto push = [&](AInstr ai, std::size_t i) {
        ai.out = static_cast<int>(plan.size());
        plan.push_back(ai);
        vals[i].kind = Scalar::Kind::array;
        aref[i].kind = AOperand::Kind::reg;
        aref[i].index = ai.out;
    };

    for (std::size_t i = 0; i < code_.size(); ++i) {
        const Instr& in = code_[i];
        Scalar& v = vals[i];
        switch (in.op) {
            case OpCode::constant:
                v = constants_[static_cast<std::size_t>(in.a)];
                break;
            case OpCode::input: {
                const Arg& a = args[static_cast<std::size_t>(in.a)];
                switch (a.kind) {
                    case Arg::Kind::array:
                        v.kind = Scalar::Kind::array;
                        aref[i].kind = AOperand::Kind::input;
                        aref[i].index = in.a;
                        break;
                    case Arg::Kind::vector:
                        v.kind = Scalar::Kind::vector;
                        v.input = in.a;
                        break;
                    case Arg::Kind::ieee:
                        v = Scalar::make_ieee(to_double(a.number));
                        break;
                    case Arg::Kind::plain:
                        // An integer argument stays an exact integer, so that integer arithmetic
                        // in the number steps follows the same path as integer literals.
                        if (std::holds_alternative<std::int64_t>(a.number)) {
                            v = Scalar::make_int(BigInt(std::get<std::int64_t>(a.number)));
                        } else {
                            v = Scalar::make_plain(std::get<double>(a.number));
                        }
                        break;
                }
                break;
            }
            case OpCode::free_name: {
                if (env != nullptr) {
                    const auto it = env->find(in.name);
                    if (it != env->end()) {
                        v = Scalar::make_plain(it->second);
                        break;
                    }
                }
                throw NameError("name '" + in.name + "' is not defined");
            }
            case OpCode::subscript: {
                const Arg& a = args[static_cast<std::size_t>(in.a)];
                if (a.kind != Arg::Kind::vector) {
                    throw TypeError("'" + std::string(a.kind == Arg::Kind::array ? "array" : "float") +
                                    "' object is not subscriptable here");
                }
                const auto idx = static_cast<std::size_t>(in.b);
                if (idx >= a.values.size()) {
                    throw IndexError("index " + count_text(idx) + " is out of bounds for axis 0 with size " +
                                     count_text(a.values.size()));
                }
                v = Scalar::make_ieee(a.values[idx]);
                break;
            }
            case OpCode::unary: {
                const Scalar& x = vals[static_cast<std::size_t>(in.a)];
                if (x.kind == Scalar::Kind::array) {
                    // A unary plus on an array plans nothing; the instruction passes on the place
                    // of its operand, which may be an input array itself.
                    if (in.kind == NodeKind::UAdd) {
                        v.kind = Scalar::Kind::array;
                        aref[i] = aref[static_cast<std::size_t>(in.a)];
                    } else {
                        AInstr ai;
                        ai.kind = AInstr::Kind::negate;
                        ai.a = aref[static_cast<std::size_t>(in.a)];
                        push(ai, i);
                    }
                } else {
                    v = unary(in.kind, x);
                }
                break;
            }
            case OpCode::binary: {
                const Scalar& x = vals[static_cast<std::size_t>(in.a)];
                const Scalar& y = vals[static_cast<std::size_t>(in.b)];
                const bool xa = x.kind == Scalar::Kind::array;
                const bool ya = y.kind == Scalar::Kind::array;
                // Two numbers are combined now, once per run. In a*b*x the product a*b is
                // therefore a single multiplication and only the one with x is done per point.
                if (!xa && !ya) {
                    v = binary(in.kind, x, y);
                    break;
                }
                // A number or an array may meet an array; a whole vector argument or a bare
                // function name may not.
                if ((!xa && !x.is_number()) || (!ya && !y.is_number())) {
                    throw TypeError("unsupported operand type(s) for " + std::string(op_name(in.kind)) +
                                    ": '" + type_name(x) + "' and '" + type_name(y) + "'");
                }
                AInstr ai;
                ai.kind = AInstr::Kind::binary;
                ai.op = in.kind;
                ai.a = as_operand(in.a);
                ai.b = as_operand(in.b);
                push(ai, i);
                break;
            }
            case OpCode::call: {
                const Scalar& callee = vals[static_cast<std::size_t>(in.a)];
                if (callee.kind != Scalar::Kind::func) {
                    throw TypeError("'" + type_name(callee) + "' object is not callable");
                }
                const FuncId f = callee.func;
                if (f == FuncId::rand) {
                    if (!in.args.empty()) {
                        throw TypeError("rand() takes no arguments (" + count_text(in.args.size()) +
                                        " given)");
                    }
                    // One draw per call in the model, not one per point: in x + rand() all points
                    // are shifted by the same amount.
                    v = Scalar::make_plain(random_uniform());
                    break;
                }
                if (in.args.size() != 1) {
                    throw TypeError(std::string(function_display_name(f)) +
                                    "() takes exactly one argument (" + count_text(in.args.size()) +
                                    " given)");
                }
                const Scalar& x = vals[static_cast<std::size_t>(in.args[0])];
                if (x.kind == Scalar::Kind::array) {
                    AInstr ai;
                    ai.kind = AInstr::Kind::function;
                    ai.func = f;
                    ai.a = aref[static_cast<std::size_t>(in.args[0])];
                    push(ai, i);
                    break;
                }
                if (!x.is_number()) {
                    throw TypeError("function '" + std::string(function_display_name(f)) +
                                    "' not supported for the input type '" + type_name(x) + "'");
                }
                double r = apply_function(f, number_value(x));
                // Forces the result into memory before the flags are read. Without it the
                // compiler, which does not see the link between the call and the flags, could move
                // the computation past the reading.
                asm volatile("" : "+m"(r));
                if (capture) {
                    take_fp_flags(function_op_name(f));
                }
                v = Scalar::make_ieee(r);
                break;
            }
        }
    }

    const Scalar& result = vals.back();
    // A model without arrays, such as a bare constant, ends here and needs no plan.
    if (result.kind != Scalar::Kind::array) {
        const double r = number_value(result);
        std::fill(out.begin(), out.end(), r);
        return false;
    }

    // Pass 2: the array operations, block by block. Element-wise runs (an
    // operation whose only use is the next one) are fused into one pass.
    // Virtual registers are mapped to physical ones by last use, so few
    // blocks stay in cache.
    const AOperand final_ref = aref[code_.size() - 1];
    std::vector<std::vector<Step>> chains;
    const ArrayKernels& kernels = array_kernels(vector_isa());
    if (!capture && fusing()) {
        // Warnings name each operation, so runs are fused only without a
        // capture.
        plan = fuse(plan, final_ref, chains);
    }
    // Yields pointers rather than copies, as the register mapping below rewrites the indices in
    // place. Including the steps of a fused run is essential: a register read only by a step would
    // otherwise be released too early.
    const auto operands = [&](AInstr& ai) {
        std::vector<AOperand*> ops{&ai.a};
        if (ai.kind == AInstr::Kind::binary) {
            ops.push_back(&ai.b);
        } else if (ai.kind == AInstr::Kind::fused) {
            for (Step& st : chains[static_cast<std::size_t>(ai.chain)]) {
                ops.push_back(&st.other);
            }
        }
        return ops;
    };
    // Fusing removes instructions but keeps register numbers, so the highest number can exceed the
    // plan's length and has to be searched for.
    int vregs = 0;
    for (const AInstr& ai : plan) {
        vregs = std::max(vregs, ai.out + 1);
    }
    std::vector<int> last_use(static_cast<std::size_t>(vregs), -1);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        for (const AOperand* o : operands(plan[k])) {
            if (o->kind == AOperand::Kind::reg) {
                last_use[static_cast<std::size_t>(o->index)] = static_cast<int>(k);
            }
        }
    }
    if (final_ref.kind == AOperand::Kind::reg) {
        // A last use beyond the final instruction means that the result's register is not given to
        // anyone else.
        last_use[static_cast<std::size_t>(final_ref.index)] = static_cast<int>(plan.size());
    }
    std::vector<int> phys(static_cast<std::size_t>(vregs), -1);
    std::vector<int> free_regs;
    int nregs = 0;
    // Releases the registers an instruction reads for the last time before choosing the one it
    // writes, so an operation can work in place. For sin(x)+cos(x) the two functions take
    // registers 0 and 1, both are released at the sum, and the sum goes to 1: two registers serve
    // three values.
    for (std::size_t k = 0; k < plan.size(); ++k) {
        for (AOperand* o : operands(plan[k])) {
            if (o->kind == AOperand::Kind::reg) {
                const auto vreg = static_cast<std::size_t>(o->index);
                const int p = phys[vreg];
                // The search stops a register read twice by one instruction from being released
                // twice, which would later hand it to two live values.
                if (last_use[vreg] == static_cast<int>(k) &&
                    std::find(free_regs.begin(), free_regs.end(), p) == free_regs.end()) {
                    free_regs.push_back(p);
                }
                o->index = p;
            }
        }
        int p = 0;
        if (!free_regs.empty()) {
            // Takes the register released most recently, the one most likely still in cache.
            p = free_regs.back();
            free_regs.pop_back();
        } else {
            p = nregs++;
        }
        phys[static_cast<std::size_t>(plan[k].out)] = p;
        plan[k].out = p;
    }
    const int final_reg =
        final_ref.kind == AOperand::Kind::reg ? phys[static_cast<std::size_t>(final_ref.index)] : -1;

    // Short arrays get shorter registers: 50 points need 50 values each, not 256. Longer arrays
    // use the full block, so a block never exceeds the stride.
    const std::size_t stride = std::max<std::size_t>(1, std::min(kBlock, n));
    const std::size_t reg_values = static_cast<std::size_t>(std::max(nregs, 1)) * stride;
    std::vector<int> raised(capture ? plan.size() : 0, 0);
    // The last instruction usually makes the result: it writes to `out`.
    const std::size_t direct =
        final_ref.kind == AOperand::Kind::reg && !plan.empty() && plan.back().out == final_reg
            ? plan.size() - 1
            : plan.size();
    // The input arrays the plan reads, each once.
    std::vector<const double*> streams;
    // Size of the step buffer in run_blocks, which is allocated once per call and reused for all
    // runs and blocks.
    std::size_t longest_chain = 0;
    for (AInstr& ai : plan) {
        if (ai.kind == AInstr::Kind::fused) {
            longest_chain = std::max(longest_chain, chains[static_cast<std::size_t>(ai.chain)].size());
        }
        for (const AOperand* o : operands(ai)) {
            if (o->kind == AOperand::Kind::input) {
                const double* p = args[static_cast<std::size_t>(o->index)].values.data();
                // Compares addresses, so an array passed for two parameters is fetched once.
                if (std::find(streams.begin(), streams.end(), p) == streams.end()) {
                    streams.push_back(p);
                }
            }
        }
    }
    // Smaller arrays are mostly in cache already.
    const bool prefetch = n >= kParallelPoints;
    // Blocks [first, last) with their own registers; the floating-point
    // flags each instruction raises are or-ed into `flags`.
    const auto run_blocks = [&](std::size_t first, std::size_t last, double* regs, int* flags) {
        std::vector<BlockStep> block_steps(longest_chain);
        // An input is read at the block's offset, a register at its start, since registers hold
        // just the current block. A null result tells the kernels to take the operand's number.
        auto ptr = [&](const AOperand& o, std::size_t off) -> const double* {
            switch (o.kind) {
                case AOperand::Kind::input:
                    return args[static_cast<std::size_t>(o.index)].values.data() + off;
                case AOperand::Kind::reg:
                    return regs + static_cast<std::size_t>(o.index) * stride;
                case AOperand::Kind::scalar:
                    break;
            }
            return nullptr;
        };
        for (std::size_t blk = first; blk < last; ++blk) {
            const std::size_t off = blk * kBlock;
            // The last block may be short: 600 points are processed as 256, 256 and 88.
            const std::size_t len = std::min(kBlock, n - off);
            // Looks ahead within this range only, so the next block exists and no thread fetches
            // data for the start of another's chunk.
            if (prefetch && blk + 1 < last) {
                // The next block's points and result, fetched while this
                // one computes: the arrays stream from memory at their rate.
                const std::size_t next = off + kBlock;
                const std::size_t next_len = std::min(kBlock, n - next);
                for (std::size_t i = 0; i < next_len; i += kLineDoubles) {
                    for (const double* p : streams) {
                        __builtin_prefetch(p + next + i, 0, 3);
                    }
                    __builtin_prefetch(out.data() + next + i, 1, 3);
                }
            }
            for (std::size_t k = 0; k < plan.size(); ++k) {
                const AInstr& ai = plan[k];
                double* o = k == direct ? out.data() + off : regs + static_cast<std::size_t>(ai.out) * stride;
                const double* a = ptr(ai.a, off);
                switch (ai.kind) {
                    case AInstr::Kind::binary:
                        kernels.binary(ai.op, a, ai.a.value, ptr(ai.b, off), ai.b.value, o, len);
                        break;
                    case AInstr::Kind::negate:
                        kernels.negate(a, o, len);
                        break;
                    case AInstr::Kind::function:
                        run_function(ai.func, a, o, len);
                        break;
                    case AInstr::Kind::fused: {
                        const std::vector<Step>& chain = chains[static_cast<std::size_t>(ai.chain)];
                        for (std::size_t j = 0; j < chain.size(); ++j) {
                            const Step& st = chain[j];
                            // Built again for each block because the pointers into the input
                            // arrays advance with `off`.
                            block_steps[j] = {step_code(st), ptr(st.other, off), st.other.value};
                        }
                        kernels.fused(a, ai.a.value, block_steps.data(), chain.size(), o, len);
                        break;
                    }
                }
                if (capture) {
                    // Taken right after each instruction, so that the flags are credited to the
                    // operation that raised them and not to the next one.
                    flags[k] |= take_raised_flags();
                }
            }
            // Nothing is left to do when the last instruction wrote to `out` itself. The copy
            // below serves a result that is an input array, such as the model "x", whose plan is
            // empty.
            if (direct < plan.size()) {
                continue;
            }
            const double* r = final_reg >= 0
                                  ? regs + static_cast<std::size_t>(final_reg) * stride
                                  : args[static_cast<std::size_t>(final_ref.index)].values.data() + off;
            std::copy(r, r + len, out.begin() + static_cast<std::ptrdiff_t>(off));
        }
    };
    // Rounds up: 257 points make two blocks, and an empty array makes none.
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    if (n < kSplitPoints || numerics::threads_for_next_split() < 2) {
        std::vector<double> regs(reg_values);
        run_blocks(0, blocks, regs.data(), raised.data());
    } else {
        // Fixed chunks of blocks over the cores: each value is computed as
        // on one thread. Flags are per thread: whatever the first scalar
        // steps left raised goes, as it would, to the first instruction.
        if (capture && !plan.empty()) {
            raised[0] |= take_raised_flags();
        }
        // A chunk starts at a multiple of the block length, so the blocks are cut as on one thread
        // and the vector tiles cover the same points. 4096 points give 2 chunks, 32768 points 4.
        const std::size_t per_chunk = n < kParallelPoints ? kShortChunkBlocks : kChunkBlocks;
        const std::size_t chunks = (blocks + per_chunk - 1) / per_chunk;
        std::vector<std::vector<int>> chunk_flags(chunks);
        // As on one thread: the failure of the lowest index.
        numerics::parallel_chunks_throwing(chunks, [&](std::size_t c) {
            // Registers and flags belong to one chunk, so threads share only data they read and
            // write to separate parts of `out`.
            std::vector<double> regs(reg_values);
            std::vector<int>& flags = chunk_flags[c];
            flags.assign(raised.size(), 0);
            if (capture) {
                // A pool thread may carry flags from other work, which must not be counted for
                // this model.
                clear_fp_flags();
            }
            const std::size_t first = c * per_chunk;
            run_blocks(first, std::min(blocks, first + per_chunk), regs.data(), flags.data());
        });
        // Merged after all chunks have ended. The flags are or-ed, so the outcome does not depend
        // on which thread finished first.
        for (const std::vector<int>& flags : chunk_flags) {
            for (std::size_t k = 0; k < flags.size() && k < raised.size(); ++k) {
                raised[k] |= flags[k];
            }
        }
    }
    if (capture) {
        // Reports in plan order and once per operation, however many blocks or points raised the
        // flag. No fused instruction can occur here, because a capture turns fusing off, so each
        // entry has an operation name.
        for (std::size_t k = 0; k < plan.size(); ++k) {
            if (raised[k] != 0) {
                const AInstr& ai = plan[k];
                record_fp_flags(raised[k], ai.kind == AInstr::Kind::function ? function_op_name(ai.func)
                                           : ai.kind == AInstr::Kind::negate ? "negative"
                                                                             : op_name(ai.op));
            }
        }
    }
    return true;
}

}  // namespace pravix::formula::detail
