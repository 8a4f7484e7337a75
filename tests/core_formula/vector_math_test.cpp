// The vectorised exp, sin and cos against 50- to 400-digit references: every
// result within one unit in the last place of the correctly rounded value,
// on each instruction set this processor runs, and with the C library's
// special values and floating-point flags outside the vector range.

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/formula/fast_math.hpp"

using namespace pravix::formula::detail;

namespace {

using Mp50 =
    boost::multiprecision::number<boost::multiprecision::cpp_bin_float<50>, boost::multiprecision::et_off>;
// Enough digits to reduce any finite double modulo pi/2.
using Mp400 =
    boost::multiprecision::number<boost::multiprecision::cpp_bin_float<400>, boost::multiprecision::et_off>;

enum class Fn { exp, sin, cos };

const char* name(Fn f) {
    return f == Fn::exp ? "exp" : f == Fn::sin ? "sin" : "cos";
}

template <class Mp>
Mp reference(Fn f, double x) {
    const Mp v(x);
    return f == Fn::exp ? exp(v) : f == Fn::sin ? sin(v) : cos(v);
}

// Doubles as integers in the order of their values.
std::int64_t ordered(double v) {
    std::int64_t i;
    std::memcpy(&i, &v, sizeof i);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
}

// The double nearest to `r`: the conversion and its neighbours, compared in
// the reference's precision (the conversion alone may round twice near
// subnormals).
template <class Mp>
double correctly_rounded(const Mp& r) {
    const double c = r.template convert_to<double>();
    double best = c;
    Mp best_err = abs(Mp(c) - r);
    for (const double n : {std::nextafter(c, -HUGE_VAL), std::nextafter(c, HUGE_VAL)}) {
        if (!std::isfinite(n)) {
            continue;
        }
        const Mp err = abs(Mp(n) - r);
        if (err < best_err) {
            best = n;
            best_err = err;
        }
    }
    return best;
}

double evaluate(Fn f, double x) {
    double v = x;
    switch (f) {
        case Fn::exp:
            exp_block(&v, &v, 1);
            break;
        case Fn::sin:
            sin_block(&v, &v, 1);
            break;
        case Fn::cos:
            cos_block(&v, &v, 1);
            break;
    }
    return v;
}

void evaluate(Fn f, const std::vector<double>& x, std::vector<double>& y) {
    y.resize(x.size());
    switch (f) {
        case Fn::exp:
            exp_block(x.data(), y.data(), x.size());
            break;
        case Fn::sin:
            sin_block(x.data(), y.data(), x.size());
            break;
        case Fn::cos:
            cos_block(x.data(), y.data(), x.size());
            break;
    }
}

std::vector<double> exp_arguments() {
    std::vector<double> x;
    std::mt19937_64 gen(32);
    std::uniform_real_distribution<double> whole(-745.0, 709.7);
    std::uniform_real_distribution<double> small(-1.0, 1.0);
    // Subnormal results: exp(x) < 2^-1022 from x < -708.3964.
    std::uniform_real_distribution<double> subnormal(-745.1, -708.4);
    for (int i = 0; i < 1500; ++i) {
        x.push_back(whole(gen));
        x.push_back(small(gen));
    }
    for (int i = 0; i < 600; ++i) {
        x.push_back(subnormal(gen));
    }
    // Multiples of ln 2 and their neighbours (results near powers of two).
    for (int k = -1074; k <= 1023; k += 7) {
        const double v = k * 0.6931471805599453;
        x.insert(x.end(), {std::nextafter(v, -HUGE_VAL), v, std::nextafter(v, HUGE_VAL)});
    }
    // The range edges: the largest finite result, the smallest normal and
    // subnormal ones, and the vector range's own limits.
    for (const double edge : {709.782712893384,
                              709.78,
                              709.7,
                              709.0,
                              708.0,
                              -708.0,
                              -708.3964185322641,
                              -708.4,
                              -744.44007192138122,
                              -745.1332191019411,
                              -745.13321910194122,
                              -745.5,
                              1e-300,
                              -1e-300,
                              5e-324,
                              -5e-324,
                              1e-17,
                              -1e-17,
                              0.0,
                              -0.0,
                              1.0,
                              -1.0}) {
        double v = edge;
        for (int s = 0; s < 4; ++s) {
            v = std::nextafter(v, -HUGE_VAL);
        }
        for (int s = 0; s < 9; ++s, v = std::nextafter(v, HUGE_VAL)) {
            x.push_back(v);
        }
    }
    // Beyond the largest finite result exp overflows (and raises the flag).
    std::erase_if(x, [](double v) { return v > 709.782712893384; });
    return x;
}

std::vector<double> trig_arguments() {
    std::vector<double> x;
    std::mt19937_64 gen(33);
    std::uniform_real_distribution<double> near(-10.0, 10.0);
    std::uniform_real_distribution<double> mid(-1e5, 1e5);
    std::uniform_real_distribution<double> exponent(-30.0, 300.0);
    for (int i = 0; i < 1500; ++i) {
        x.push_back(near(gen));
        x.push_back(mid(gen));
    }
    // Magnitudes from 1e-30 to 1e300, some with the long reduction.
    for (int i = 0; i < 300; ++i) {
        const double m = std::pow(10.0, exponent(gen));
        x.push_back(i % 2 == 0 ? m : -m);
    }
    // Below 15, where sin and cos are the program's own: arguments of every
    // quadrant, and next to the quadrants' edges (odd multiples of pi/4),
    // where its error is largest.
    std::uniform_real_distribution<double> own(-15.0, 15.0);
    for (int i = 0; i < 4000; ++i) {
        x.push_back(own(gen));
    }
    std::uniform_real_distribution<double> edge(-1e-3, 1e-3);
    for (int k = 1; k < 20; k += 2) {
        for (int i = 0; i < 40; ++i) {
            x.push_back(k * 0.78539816339744831 + edge(gen));
            x.push_back(-k * 0.78539816339744831 + edge(gen));
        }
    }
    // Next to multiples of pi/2, where the results are smallest.
    // Short and long reductions side by side in one vector.
    for (int i = 0; i < 64; ++i) {
        x.insert(x.end(), {14.999999999999998, 15.0, 0.5 + i, -1e20 * i, 3.0, 1e3 * i});
    }
    for (int k = 1; k < 20000; k += 97) {
        const double v = k * 1.5707963267948966;
        x.insert(x.end(), {std::nextafter(v, 0.0), v, std::nextafter(v, 1e9)});
    }
    // Subnormal and tiny arguments (sin keeps them), zeros, and the largest
    // finite doubles.
    for (const double v :
         {5e-324, -5e-324, 1e-310, -2.2250738585072009e-308, 2.2250738585072014e-308, 1e-200, 1e-17, 0.0,
          -0.0, 1e14, 1e15, 1e22, 1.7976931348623157e308, -1.7976931348623157e308, 8.98846567431158e307}) {
        x.push_back(v);
    }
    return x;
}

// Sets the vector functions to one instruction set, restoring the default.
class IsaScope {
public:
    explicit IsaScope(VectorIsa isa) : saved_(vector_isa()), ok_(set_vector_isa(isa)) {}
    ~IsaScope() { set_vector_isa(saved_); }
    IsaScope(const IsaScope&) = delete;
    IsaScope& operator=(const IsaScope&) = delete;
    bool ok() const { return ok_; }

private:
    VectorIsa saved_;
    bool ok_;
};

constexpr VectorIsa kIsas[] = {VectorIsa::sse2, VectorIsa::avx2, VectorIsa::avx512};
constexpr int kFlags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

}  // namespace

TEST(VectorMath, TheWidestInstructionSetIsChosen) {
    VectorIsa widest = VectorIsa::sse2;
    for (const VectorIsa isa : kIsas) {
        if (vector_isa_supported(isa)) {
            widest = isa;
        }
    }
    EXPECT_EQ(vector_isa(), widest) << vector_isa_name(vector_isa());
    EXPECT_TRUE(vector_isa_supported(VectorIsa::sse2));
}

TEST(VectorMath, WithinOneUlpOfTheCorrectlyRoundedValue) {
    const std::vector<double> ex = exp_arguments();
    const std::vector<double> tx = trig_arguments();
    // The references once, for all instruction sets.
    struct Case {
        Fn f;
        const std::vector<double>* x;
        std::vector<double> want;
    };
    std::vector<Case> cases{{Fn::exp, &ex, {}}, {Fn::sin, &tx, {}}, {Fn::cos, &tx, {}}};
    for (Case& c : cases) {
        for (const double x : *c.x) {
            c.want.push_back(c.f == Fn::exp || std::fabs(x) < 1e15
                                 ? correctly_rounded(reference<Mp50>(c.f, x))
                                 : correctly_rounded(reference<Mp400>(c.f, x)));
        }
    }
    for (const VectorIsa isa : kIsas) {
        const IsaScope scope(isa);
        if (!scope.ok()) {
            continue;
        }
        for (const Case& c : cases) {
            std::vector<double> got;
            std::feclearexcept(FE_ALL_EXCEPT);
            evaluate(c.f, *c.x, got);
            EXPECT_EQ(std::fetestexcept(kFlags), 0) << vector_isa_name(isa) << " " << name(c.f);
            std::int64_t worst = 0;
            double worst_x = 0.0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const double x = (*c.x)[i];
                const std::int64_t d = std::llabs(ordered(got[i]) - ordered(c.want[i]));
                if (d > worst) {
                    worst = d;
                    worst_x = x;
                }
                // One element alone gives the same value as within an array.
                ASSERT_EQ(ordered(evaluate(c.f, x)), ordered(got[i])) << name(c.f) << " " << x;
            }
            EXPECT_LE(worst, 1) << vector_isa_name(isa) << " " << name(c.f) << " at " << worst_x;
            RecordProperty(std::string(vector_isa_name(isa)) + "_" + name(c.f) + "_max_ulp",
                           static_cast<int>(worst));
        }
    }
}

TEST(VectorMath, OutsideTheRangeAsTheLibraryWithItsFlags) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Fn f;
        double x;
        double (*lib)(double);
    };
    const auto lexp = [](double v) { return std::exp(v); };
    const auto lsin = [](double v) { return std::sin(v); };
    const auto lcos = [](double v) { return std::cos(v); };
    const std::vector<Case> cases{
        {Fn::exp, 709.8, lexp},  {Fn::exp, 1e5, lexp},  {Fn::exp, 1e300, lexp}, {Fn::exp, -1e300, lexp},
        {Fn::exp, -746.0, lexp}, {Fn::exp, inf, lexp},  {Fn::exp, -inf, lexp},  {Fn::exp, nan, lexp},
        {Fn::sin, inf, lsin},    {Fn::sin, -inf, lsin}, {Fn::sin, nan, lsin},   {Fn::cos, inf, lcos},
        {Fn::cos, nan, lcos},
    };
    for (const VectorIsa isa : kIsas) {
        const IsaScope scope(isa);
        if (!scope.ok()) {
            continue;
        }
        for (const Case& c : cases) {
            // Alone and among in-range arguments, at each place of a vector.
            for (std::size_t n : {std::size_t{1}, std::size_t{19}}) {
                for (std::size_t at = 0; at < n; at += 3) {
                    std::vector<double> x(n, 0.25);
                    x[at] = c.x;
                    std::feclearexcept(FE_ALL_EXCEPT);
                    const double want = c.lib(c.x);
                    const int want_flags = std::fetestexcept(kFlags);
                    std::feclearexcept(FE_ALL_EXCEPT);
                    std::vector<double> y;
                    evaluate(c.f, x, y);
                    const int got_flags = std::fetestexcept(kFlags);
                    const std::string where = std::string(vector_isa_name(isa)) + " " + name(c.f) + "(" +
                                              std::to_string(c.x) + ") n=" + std::to_string(n);
                    EXPECT_EQ(got_flags, want_flags) << where;
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(y[at])) << where;
                    } else {
                        EXPECT_EQ(ordered(y[at]), ordered(want)) << where;
                    }
                    const double others = evaluate(c.f, 0.25);
                    for (std::size_t i = 0; i < n; ++i) {
                        if (i != at) {
                            ASSERT_EQ(y[i], others) << where;
                        }
                    }
                }
            }
        }
    }
}

// sin and cos work a whole vector's arguments one way by its largest
// magnitude (their own kernel below 15, SLEEF's two reductions below 1e14
// and beyond), and exp hands what lies outside [-708, 708] to the C
// library: each argument, alone and at every place of an array among
// others from each side of those edges, gives the same bits.
TEST(VectorMath, EachValueDependsOnItsOwnArgumentOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double max = std::numeric_limits<double>::max();
    const auto below = [](double v) { return std::nextafter(v, 0.0); };
    const auto above = [](double v) { return std::nextafter(v, HUGE_VAL); };
    const std::vector<double> edges{1.0,          below(15.0), 15.0,          above(15.0),  1e5,
                                    below(1e14),  1e14,        above(1e14),   1e15,         1e200,
                                    max,          -1e14,       -15.0,         inf,          -inf,
                                    nan,          0.0,         -0.0,          below(708.0), 708.0,
                                    above(708.0), -708.0,      -above(708.0), 709.8,        -746.0};
    std::vector<double> subjects(edges);
    subjects.insert(subjects.end(), {8607316888.0, 3.0, -2.5, 1e9, 99999999999999.0, 1.5e14, 1e22, -1e300});
    // Next to zeros of sin and cos, where another reduction gives other
    // bits below 15, and random arguments of every size, of which about one
    // in a hundred beyond 15 does.
    for (const double k :
         {1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 8.0, 9.0, -1.0, -2.0, -5.0, -9.0, 1e3, 1e6, 1e9, 1e13}) {
        double v = k * 1.5707963267948966;
        for (int s = 0; s < 3; ++s) {
            v = std::nextafter(v, -HUGE_VAL);
        }
        for (int s = 0; s < 7; ++s, v = std::nextafter(v, HUGE_VAL)) {
            subjects.push_back(v);
        }
    }
    std::mt19937_64 gen(34);
    std::uniform_real_distribution<double> small(-15.0, 15.0);
    std::uniform_real_distribution<double> exponent(1.0, 16.0);
    for (int i = 0; i < 1500; ++i) {
        subjects.push_back(small(gen));
        const double m = std::pow(10.0, exponent(gen));
        subjects.push_back(i % 2 == 0 ? m : -m);
    }
    // One full vector of the widest set and a short last one.
    constexpr std::size_t kLength = 11;
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const VectorIsa isa : kIsas) {
        const IsaScope scope(isa);
        if (!scope.ok()) {
            continue;
        }
        for (const Fn f : {Fn::exp, Fn::sin, Fn::cos}) {
            std::vector<double> alone_edge;
            for (const double e : edges) {
                alone_edge.push_back(evaluate(f, e));
            }
            int failures = 0;
            for (const double s : subjects) {
                const double alone = evaluate(f, s);
                for (std::size_t k = 0; k < edges.size(); ++k) {
                    for (std::size_t at = 0; at < kLength; ++at) {
                        std::vector<double> x(kLength, edges[k]);
                        x[at] = s;
                        std::vector<double> y;
                        evaluate(f, x, y);
                        bool ok = same(y[at], alone);
                        for (std::size_t i = 0; i < kLength; ++i) {
                            ok = ok && (i == at || same(y[i], alone_edge[k]));
                        }
                        if (!ok && ++failures <= 5) {
                            ADD_FAILURE() << vector_isa_name(isa) << " " << name(f) << "(" << s << ") beside "
                                          << edges[k] << " at " << at << ": " << y[at] << " alone " << alone;
                        }
                    }
                }
            }
            EXPECT_EQ(failures, 0) << vector_isa_name(isa) << " " << name(f);
        }
    }
}
