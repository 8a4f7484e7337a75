// The built-in catalogue and the generated definitions, compared byte for
// byte, and every definition built into both model forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/text/errors.hpp"

using namespace pravix;
using namespace pravix::formula;

namespace {

// A definition holds three parts separated by semicolons: the lambda source, the tuple of start
// values and an information text, which may be blank. Entries without a formula of their own carry
// None in the first two parts.
struct Row {
    std::string key, definition, tip;
};
// The order of the rows matters, since a tip is looked up by its position in the family and not by
// its key.
struct FamilyRows {
    std::string id;
    std::vector<Row> rows;
};

// clang-format off
const std::vector<FamilyRows> kExpected{
    {"poly", {
        {"n=2 Polynomial", "lambda x, a, b, c : a*x**2 + b*x + c ; (1, 1, 1); a*x^2+b*x+c", "Current selection and polynomial order"},
        {"Input Polynomial Order (n)", "None;None; ", "Change polynomial order"},
    }},
    {"linear", {
        {"a*x+b", "lambda x, a, b : a*x+b ; (1, 1); ", "Linear fit with floating intercept"},
        {"a*x", "lambda x, a : a*x ; (1,); ", "Linear fit with zero intercept"},
        {"Constant", "lambda x, a : a + 0*x ; (1,); Constant", "Constant fit"},
    }},
    {"trig", {
        {"a*sin(b*x+c)", "lambda x, a, b, c : a*np.sin(b*x+c) ; (1, 1, 0); fft", "Sin fit: A*sin(\u03C9t + \u03D5) in radians"},
        {"a*cos(b*x+c)", "lambda x, a, b, c : a*np.cos(b*x+c) ; (1, 1, 0); fft", "Cosine fit: A*cos(\u03C9t + \u03D5) in radians"},
        {"a*tan(b*x+c)", "lambda x, a, b, c : a*np.tan(b*x+c) ; (1, 1, 0); ", "Tangent fit: A*tan(\u03C9t + \u03D5) in radians"},
        {"a*sinc(b*x)+c", "lambda x, a, b, c : a*np.sinc(b*x)+c ; (1, 1, 0); ", "Sinc fit: A*sin(ax + \u03D5)/x in radians"},
        {"a*sin(b*x+c)+d", "lambda x, a, b, c, d : a*np.sin(b*x+c)+d ; (1, 1, 1, 0); fft", "Sin fit: A*sin(\u03C9t + \u03D5) in radians + y-offset"},
        {"a*cos(b*x+c)+d", "lambda x, a, b, c, d : a*np.cos(b*x+c)+d ; (1, 1, 1, 0); fft", "Cosine fit: A*cos(\u03C9t + \u03D5) in radians + y-offset"},
        {"a*tan(b*x+c)+d", "lambda x, a, b, c, d : a*np.tan(b*x+c)+d ; (1, 1, 1, 0); ", "Tangent fit: A*tan(\u03C9t + \u03D5) in radians + y-offset"},
        {"a*sin(b*x+c)*exp(-k*x)", "lambda x, a, b, c, k : a*np.sin(b*x+c)*np.exp(-k*x) ; (1, 1, 1, 0); fft", "A*sin(\u03C9t + \u03D5) with exponential decay of time constant 1/k"},
        {"a*sin(b*x+c)*exp(-k*x)+d", "lambda x, a, b, c, d, k : a*np.sin(b*x+c)*np.exp(-k*x)+d ; (1, 1, 1, 0, 0); fft", "A*sin(\u03C9t + \u03D5) with exponential decay, time constant 1/k + y-offset"},
    }},
    {"exp", {
        {"a*exp(b*x)+c", "lambda x, a, b, c : a*np.exp(b*x) + c ; (1, 1, 1); ", "Exponential growth with exponent coefficient b and y-offset c"},
        {"a*exp(x/b)+c", "lambda x, a, b, c : a*np.exp(x/b) + c ; (1, 1, 1); ", "Exponential growth with exponent coefficient 1/b and y-offset c"},
        {"a*exp(-b*x)+c", "lambda x, a, b, c : a*np.exp(-b*x) + c ; (1, 1, 1); ", "Exponential decay with exponent coefficient b and y-offset c"},
        {"a*exp(x/-b)+c", "lambda x, a, b, c : a*np.exp(x/-b) + c ; (1, 1, 1); ", "Exponential decay with exponent coefficient 1/b and y-offset c"},
        {"a*(1-exp(-x/b))+c", "lambda x, a, b, c : a*(1 - np.exp(-(x/b))) + c ; (1, 1, 0); ", "Exponential approach to a limiting value"},
        {"a*exp(-(x/b)^c)+d", "lambda x, a, b, c, d : a*np.exp(-1*(x/b)**c)+d ; (1, 1, 1, 0); ", "Stretched exponential"},
        {"a/(1+exp(-b*(x-c)))+d", "lambda x, a, b, c, d : a/(1+np.exp(-b*(x-c)))+d ; (1, 1, 1, 0); ", "Sigmoidal logistics function"},
    }},
    {"power", {
        {"a*b^x+c", "lambda x, a, b, c : a*(b**x) + c ; (1, 1, 0); ", "Growth function in powers of x"},
        {"a*x^n+c : x > 0", "lambda x, a, n, c : a*(x**n) + c ; (1, 1, 0); a*x^n", "Power function: only use values of x greater than or equal to zero"},
        {"a*(1+b)^x+c", "lambda x, a, b, c : a*(1+b)**x + c ; (1, 0, 0); ", "Growth function with y-offset"},
        {"a*(1-b)^x+c", "lambda x, a, b, c : a*(1-b)**x + c ; (1, 0, 0); ", "Decay function with y-offset"},
    }},
    {"peaks", {
        {"Select Function \u1401", "None; None; ", "Current selection and number of peaks"},
        {"Gaussian", "None;None; ", "Gaussian distribution function"},
        {"Lorentzian", "None;None; ", "Lorentzian distribution function"},
        {"Voigt", "None;None; ", "Pseudo Voigt function: a weighted sum of a Gaussian and a Lorentzian - adjust weighting in the settings menu"},
        {"Amplitude Resonance", "None;None; ", "Mechanical resonator amplitude response"},
        {"Power Resonance", "None;None; ", "Mechanical resonator power response (amplitude squared)"},
    }},
    {"spline", {
        {"Linear", "lambda x, a : a ; (100,); spline(x)", "Interpolation using linear segments"},
        {"Quadratic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quadratic segments"},
        {"Cubic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using cubic segments"},
        {"Quartic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quartic segments"},
        {"Quintic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quintic segments"},
    }},
};

// The catalogue row for this name holds just a placeholder, and the full text comes from the
// lookup by name. With nonzero w and omega0, the fraction is 1 at x = omega0, so the curve there
// is a + c.
const std::string kPowerResonance =
    "lambda x, a, w, omega0, c: a*((w*omega0/2)**2)/(((x**2-omega0**2)**2)+((w/2)*x)**2)+c ; (1, 1, 1, 0); Power R(amplitude, width, \u03C9\u2080, constant)";
// The square root of the denominator replaces the squared numerator of the power form. At x =
// omega0, with w and omega0 positive, it equals w*omega0/2 and cancels the numerator, so this
// curve also reaches a + c there.
const std::string kAmplitudeResonance =
    "lambda x, a, w, omega0, c: a*(w*omega0/2)/np.sqrt(((x**2-omega0**2)**2)+((w/2)*x)**2)+c ; (1, 1, 1, 0); Amplitude R(amplitude, width, \u03C9\u2080, constant)";
// clang-format on

std::size_t count_char(const std::string& s, char c) {
    // The standard count is signed, so it is converted for comparison with unsigned literals.
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

}  // namespace

// Walks the table by position, which checks the order of the entries as well as their text, then
// checks the joined map and the answers to bad requests.
TEST(Catalogue, FamiliesKeysDefinitionsAndTips) {
    for (const auto& fam : kExpected) {
        const auto map = get_func_map(fam.id);
        ASSERT_TRUE(map.has_value()) << fam.id;
        // This must stop the test on a mismatch, because the loop below indexes the map by the
        // table's row numbers.
        ASSERT_EQ(map->size(), fam.rows.size()) << fam.id;
        for (std::size_t i = 0; i < fam.rows.size(); ++i) {
            EXPECT_EQ((*map)[i].first, fam.rows[i].key);
            EXPECT_EQ((*map)[i].second, fam.rows[i].definition) << fam.rows[i].key;
            EXPECT_EQ(get_tip(fam.id, static_cast<int>(i)), fam.rows[i].tip) << fam.rows[i].key;
        }
        // One past the last row is the smallest index that is too large, so this pins the upper
        // limit of each family.
        EXPECT_THROW(get_tip(fam.id, static_cast<int>(fam.rows.size())), IndexError);
    }
    const auto all = get_func_map();
    // The families hold 2 + 3 + 9 + 7 + 4 + 6 + 5 = 36 entries.
    ASSERT_EQ(all->size(), 36u);
    EXPECT_EQ(all->front().first, "n=2 Polynomial");
    // Two polynomial and three linear entries take positions 0 to 4. The joined map therefore
    // doesn't follow the order of the table above, where the trigonometric family comes after
    // linear.
    EXPECT_EQ((*all)[5].first, "a*b^x+c");  // power follows linear
    EXPECT_EQ(all->back().first, "Quintic");
    EXPECT_EQ(get_func_map("trig")->size(), 9u);
    // Family names are case-sensitive, and an unknown one gives an empty result rather than an
    // exception.
    EXPECT_FALSE(get_func_map("Trig").has_value());
    // Without an index the tip of the first row is returned.
    EXPECT_EQ(get_tip("peaks"), "Current selection and number of peaks");
    EXPECT_EQ(get_tip("spline", 2), "Interpolation using cubic segments");
    // A known family with a bad index throws, on either side of the range, unlike an unknown
    // family, which gives an empty result as checked below.
    EXPECT_THROW(get_tip("linear", 3), IndexError);
    EXPECT_THROW(get_tip("linear", -1), IndexError);
    EXPECT_FALSE(get_tip("nope").has_value());
    // Maps are fresh copies.
    auto trig = get_func_map("trig");
    // Emptying the returned map must not reach the catalogue, so the next request still finds nine
    // entries.
    trig->clear();
    EXPECT_EQ(get_func_map("trig")->size(), 9u);
}

TEST(Catalogue, LookupByName) {
    struct Case {
        std::string name;
        std::string definition;
    };
    // The bare name "a" stands for the constant fit, and surrounding blanks are ignored, including
    // the no-break space U+00A0 and the ideographic space U+3000. Numbered names go to the
    // generators: "n=02" reads as 2, and a name with both Gaussian and Voigt yields the Gaussian.
    // An unfamiliar name with Resonance in it yields the amplitude form. The second-order
    // polynomial comes back in the generator's spacing, which differs from the catalogue row's.
    const std::vector<Case> cases{
        {"a", "lambda x, a : a + 0*x ; (1,); Constant"},
        {"  a ", "lambda x, a : a + 0*x ; (1,); Constant"},
        {"\u00A0a\u3000", "lambda x, a : a + 0*x ; (1,); Constant"},
        {"Constant", "lambda x, a : a + 0*x ; (1,); Constant"},
        {"a*x", "lambda x, a : a*x ; (1,); "},
        {"a*x+b", "lambda x, a, b : a*x+b ; (1, 1); "},
        {"n=2 Polynomial", "lambda x, a, b, c : a*x**2+b*x+c; (1, 1, 1); a*x^2+b*x+c"},
        {"Power Resonance", kPowerResonance},
        {"Amplitude Resonance", kAmplitudeResonance},
        {"My Resonance", kAmplitudeResonance},
        {"n=2 Gaussian Voigt", gen_gauss(2)},
        {"n=02 Gaussian", gen_gauss(2)},
        {"n=3 Lorentzian peaks", gen_lorentz(3)},
        {"n=3 Voigt (0.3)", gen_voigt(3, 0.3)},
        {"Select Function \u1401", "None; None; "},
        {"Quintic", "lambda x, a : a ; (100,); spline(x)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_func(c.name, 0.3), c.definition) << c.name;
    }
    // The weight comes from the argument and not from the number in the name: 0.3 gives 1 - 0.3 =
    // 0.7 for the Lorentzian part and 0.3 for the Gaussian, whatever the 0.9 says.
    const std::string v = get_func("n=3 Voigt (0.9)", 0.3);
    EXPECT_NE(v.find(" : 0.7*("), std::string::npos);
    EXPECT_NE(v.find(") + 0.3*("), std::string::npos);
    EXPECT_EQ(normalize_builtin_function_name(" a "), "Constant");
    // A name that isn't the alias comes back untouched, with its blanks still in place.
    EXPECT_EQ(normalize_builtin_function_name(" b "), " b ");
}

TEST(Catalogue, UnusableNamesAndCountsAreRefused) {
    // The bare peak names are catalogue keys but have no formula until a count is given. The
    // numbered ones fail because the count is not a whole number, is out of range, is too large
    // for an integer, is absent or has a blank before it. The last ones show that letter case
    // counts and that an empty name matches nothing.
    for (const std::string bad :
         {"Gaussian", "Lorentzian", "Voigt", "Input Polynomial Order (n)", "n=x Gaussian", "n=1.5 Gaussian",
          "n=0 Gaussian", "n=11 Lorentzian", "n=-1 Polynomial", "n=99999999999999999999 Voigt",
          "n= Polynomial", "n= 3 Lorentzian", "a*X", "", "constant"}) {
        EXPECT_THROW(get_func(bad), ValueError) << bad;
    }
    EXPECT_THROW(gen_poly(0), ValueError);
    // Order n needs n + 1 letters taken from a onwards. Order 23 would need the 24th letter, which
    // is x, the name of the variable itself.
    EXPECT_THROW(gen_poly(23), ValueError);
    EXPECT_THROW(gen_gauss(0), ValueError);
    EXPECT_THROW(gen_voigt(-1, 0.5), ValueError);
}

TEST(Generators, WorkedOutputs) {
    struct Case {
        std::string got, want;
    };
    // The first peak uses a, w and p, later ones add 1, 2 and so on, and all peaks share one
    // offset c. The start values are three ones per peak and a final 0. In both shapes w is the
    // full width at half height: at x - p = w/2 the Gaussian factor is exp(-ln 2) = 1/2 and the
    // Lorentzian one is w^2/(w^2 + w^2) = 1/2. Later Lorentzian terms are bracketed differently
    // from the first, and the text must keep that.
    const std::vector<Case> cases{
        {gen_gauss(1),
         "lambda x, a, w, p, c : a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)+c; (1, 1, 1, 0); G(amplitude, width, "
         "peak, constant)"},
        {gen_gauss(2),
         "lambda x, a, w, p, a1, w1, p1, c : "
         "a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)+a1*np.exp(-(4*np.log(2)/w1**2)*(x-p1)**2)+c; (1, 1, 1, 1, "
         "1, 1, 0); Sum[G(amplitude, width, peak, constant) + G2...Gn]"},
        {gen_gauss(3),
         "lambda x, a, w, p, a1, w1, p1, a2, w2, p2, c : "
         "a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)+a1*np.exp(-(4*np.log(2)/"
         "w1**2)*(x-p1)**2)+a2*np.exp(-(4*np.log(2)/w2**2)*(x-p2)**2)+c; (1, 1, 1, 1, 1, 1, 1, 1, 1, 0); "
         "Sum[G(amplitude, width, peak, constant) + G2...Gn]"},
        {gen_lorentz(1),
         "lambda x, a, w, p, c : a*(w**2/(4*(x-p)**2+w**2))+c; (1, 1, 1, 0); L(amplitude, width, peak, "
         "constant)"},
        {gen_lorentz(2),
         "lambda x, a, w, p, a1, w1, p1, c : a*(w**2/(4*(x-p)**2+w**2))+a1*(w1**2)/(4*(x-p1)**2+w1**2)+c; "
         "(1, 1, 1, 1, 1, 1, 0); Sum[L(amplitude, width, peak, constant) + L2...Ln]"},
        {gen_lorentz(3),
         "lambda x, a, w, p, a1, w1, p1, a2, w2, p2, c : "
         "a*(w**2/(4*(x-p)**2+w**2))+a1*(w1**2)/(4*(x-p1)**2+w1**2)+a2*(w2**2)/(4*(x-p2)**2+w2**2)+c; (1, 1, "
         "1, 1, 1, 1, 1, 1, 1, 0); Sum[L(amplitude, width, peak, constant) + L2...Ln]"},
        {gen_voigt(1, 0.5),
         "lambda x, a, w, p, c : 0.5*(a*(w**2/(4*(x-p)**2+w**2))) + "
         "0.5*(a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2))+c; (1, 1, 1, 0); V(amplitude, width, peak, constant)"},
        {gen_voigt(2, 0.3),
         "lambda x, a, w, p, a1, w1, p1, c : 0.7*(a*(w**2/(4*(x-p)**2+w**2))+a1*(w1**2)/(4*(x-p1)**2+w1**2)) "
         "+ 0.3*(a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)+a1*np.exp(-(4*np.log(2)/w1**2)*(x-p1)**2))+c; (1, 1, "
         "1, 1, 1, 1, 0); Sum[V(amplitude, width, peak, constant) + V2...Vn]"},
        {gen_voigt(3, 0.5),
         "lambda x, a, w, p, a1, w1, p1, a2, w2, p2, c : "
         "0.5*(a*(w**2/(4*(x-p)**2+w**2))+a1*(w1**2)/(4*(x-p1)**2+w1**2)+a2*(w2**2)/(4*(x-p2)**2+w2**2)) + "
         "0.5*(a*np.exp(-(4*np.log(2)/w**2)*(x-p)**2)+a1*np.exp(-(4*np.log(2)/"
         "w1**2)*(x-p1)**2)+a2*np.exp(-(4*np.log(2)/w2**2)*(x-p2)**2))+c; (1, 1, 1, 1, 1, 1, 1, 1, 1, 0); "
         "Sum[V(amplitude, width, peak, constant) + V2...Vn]"},
        {gen_poly(1), "lambda x, a, b : a*x+b; (1, 1); a*x+b"},
        {gen_poly(2), "lambda x, a, b, c : a*x**2+b*x+c; (1, 1, 1); a*x^2+b*x+c"},
        {gen_poly(3), "lambda x, a, b, c, d : a*x**3+b*x**2+c*x+d; (1, 1, 1, 1); a*x^n+b*x^(n-1)+...+d"},
        {gen_poly(10),
         "lambda x, a, b, c, d, e, f, g, h, i, j, k : "
         "a*x**10+b*x**9+c*x**8+d*x**7+e*x**6+f*x**5+g*x**4+h*x**3+i*x**2+j*x+k; (1, 1, 1, 1, 1, 1, 1, 1, 1, "
         "1, 1); a*x^n+b*x^(n-1)+...+k"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Generators, WeightsCountsAndSeparators) {
    // Each weight is rounded to two decimals separately. The exact ties 0.875 and 0.125 go to the
    // even digit, giving 0.88 and 0.12, which still add up to 1.
    EXPECT_NE(gen_voigt(1, 0.125).find(" : 0.88*("), std::string::npos);
    EXPECT_NE(gen_voigt(1, 0.125).find(") + 0.12*("), std::string::npos);
    EXPECT_NE(gen_voigt(1, 0.7).find(" : 0.3*("), std::string::npos);
    EXPECT_NE(gen_voigt(1, 0.7).find(") + 0.7*("), std::string::npos);
    // Whole weights keep their decimal, and a part with weight zero is still written out.
    EXPECT_NE(gen_voigt(1, 0.0).find(" : 1.0*("), std::string::npos);
    EXPECT_NE(gen_voigt(1, 0.0).find(") + 0.0*("), std::string::npos);
    // The first weight works out as the double nearest 0.675, which lies slightly above it, so it
    // rounds up to 0.68 without being a tie.
    EXPECT_NE(gen_voigt(1, 1 - 0.675).find(" : 0.68*("), std::string::npos);
    // 0.375 is an exact tie again, and here the even digit lies above, so it becomes 0.38.
    EXPECT_NE(gen_voigt(1, 0.375).find(") + 0.38*("), std::string::npos);
    const std::string g10 = gen_gauss(10);
    EXPECT_NE(g10.find("a9, w9, p9, c : "), std::string::npos);
    std::string ones;
    // Ten peaks with three parameters each need thirty ones before the offset's 0.
    for (int i = 0; i < 30; ++i) {
        ones += "1, ";
    }
    EXPECT_NE(g10.find("; (" + ones + "0); Sum[G(amplitude, width, peak, constant) + G2...Gn]"),
              std::string::npos);
    for (int n = 1; n <= 10; ++n) {
        for (const std::string& d : {gen_gauss(n), gen_lorentz(n), gen_voigt(n, 0.5), gen_poly(n)}) {
            // Two semicolons give exactly the three parts a definition consists of, so none may
            // slip into the information text.
            EXPECT_EQ(count_char(d, ';'), 2u) << d;
        }
    }
}

// Builds each definition once from its lambda source and once as an orthogonal-distance model from
// the bare expression, then demands equal values at every point.
TEST(Catalogue, EveryDefinitionBuildsBothEqualForms) {
    std::vector<std::string> defs;
    const auto all = get_func_map();
    for (const auto& [key, def] : *all) {
        defs.push_back(def);
    }
    defs.push_back(kPowerResonance);
    defs.push_back(kAmplitudeResonance);
    for (int n = 1; n <= 10; ++n) {
        defs.push_back(gen_gauss(n));
        defs.push_back(gen_lorentz(n));
        defs.push_back(gen_voigt(n, 0.3));
        defs.push_back(gen_poly(n));
    }
    // The points are positive because several definitions raise x, or x divided by a parameter, to
    // a fractional power, which isn't a real number for negative x.
    const std::vector<double> x{0.25, 0.5, 1.5, 2.0, 3.5};
    for (const auto& def : defs) {
        const auto d = parse_definition(def);
        // Placeholders parse to an empty result and are skipped, but only an entry that really
        // contains None may take this way out.
        if (!d) {
            EXPECT_NE(def.find("None"), std::string::npos);
            continue;
        }
        ASSERT_EQ(d->params.size(), d->start_values.size()) << def;
        const Model ordinary = eval_lambda_src(d->source);
        std::string body = d->expression;
        // The second builder is given plain function names, so np.exp becomes exp. The search
        // resumes at the same position because erasing moves the following text there.
        for (std::size_t at = body.find("np."); at != std::string::npos; at = body.find("np.", at)) {
            body.erase(at, 3);
        }
        const Model odr = build_odr_model(body, d->params, "x", false).first;
        std::vector<double> p;
        for (std::size_t i = 0; i < d->start_values.size(); ++i) {
            // The values 0.8, 0.9, 1.0 and so on are all different, so mixed-up parameters can
            // show, which equal start values would hide. The second one stays below 1, which keeps
            // the base of (1-b)^x positive.
            p.push_back(0.8 + 0.1 * static_cast<double>(i));
        }
        std::vector<double> y1(x.size());
        std::vector<double> y2(x.size());
        ordinary(x, p, y1);
        // This form takes the parameters before x, the reverse of the call above. Both are vectors
        // of doubles, so a swap would still compile.
        odr.call_odr(p, x, y2);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Equality alone isn't enough, since two infinities compare equal.
            EXPECT_TRUE(std::isfinite(y1[i])) << def;
            // The comparison is exact, with no tolerance, so both forms must round alike.
            EXPECT_EQ(y1[i], y2[i]) << def;
        }
    }
}

TEST(Catalogue, ParseDefinition) {
    // The variable x is left out of the parameters, names may be longer than one letter, and
    // blanks around each part are trimmed. The start values stay integers.
    const auto d = parse_definition("lambda x, a, w, omega0, c: a*w ; (1, 1, 1, 0); Power R(amp)");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->params, (std::vector<std::string>{"a", "w", "omega0", "c"}));
    EXPECT_EQ(d->expression, "a*w");
    EXPECT_EQ(d->start_values,
              (std::vector<Number>{std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}}));
    EXPECT_EQ(d->info, "Power R(amp)");
    // The trailing comma marks a tuple of one value and must not produce a second, empty one.
    const auto one = parse_definition("lambda x, a : a + 0*x ; (1,); Constant");
    EXPECT_EQ(one->start_values.size(), 1u);
    EXPECT_EQ(one->params, std::vector<std::string>{"a"});
    // A placeholder is a valid entry without a formula, so it gives an empty result, whereas
    // malformed text throws.
    EXPECT_FALSE(parse_definition("None;None; ").has_value());
    EXPECT_FALSE(parse_definition("None; None; ").has_value());
    // The start values and the information text are missing altogether.
    EXPECT_THROW(parse_definition("lambda x, a : a"), ValueError);
    // All three parts are present, but the start values lack their parentheses.
    EXPECT_THROW(parse_definition("lambda x, a : a; 1, 2; "), ValueError);
}
