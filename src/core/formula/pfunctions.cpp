/*
 * Turns the name of a ready-made model into its definition string and splits such strings into
 * fields again. The catalogue is a set of constant tables grouped by family; get_func_map() copies
 * them for a chooser and get_tip() reads a tooltip by position, so the order of the rows matters.
 * get_func() first looks for words in the name that call for a generated peak sum, a polynomial or
 * a resonance, and searches the tables after that. parse_definition() takes the resulting string
 * apart into parameters, expression and start values.
 */
#include "core/formula/pfunctions.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/formula/normalize.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula {

namespace {

// get_func() compares `key` as a whole, `definition` needs two ';' for parse_definition() to
// accept it, and the row's position is the index that get_tip() takes. A row inserted in the
// middle therefore shifts the tooltips of the rows after it.
struct Entry {
    const char* key;
    const char* definition;
    const char* tip;
};

// clang-format off
const Entry k_poly[] = {
    {"n=2 Polynomial", "lambda x, a, b, c : a*x**2 + b*x + c ; (1, 1, 1); a*x^2+b*x+c", "Current selection and polynomial order"},
    {"Input Polynomial Order (n)", "None;None; ", "Change polynomial order"},
};

// The term 0*x in the constant model keeps the expression dependent on x, so it evaluates to one
// value for each point instead of a single number. "(1,)" is a list with one start value; the
// trailing comma is accepted when it is split.
const Entry k_linear[] = {
    {"a*x+b", "lambda x, a, b : a*x+b ; (1, 1); ", "Linear fit with floating intercept"},
    {"a*x", "lambda x, a : a*x ; (1,); ", "Linear fit with zero intercept"},
    {"Constant", "lambda x, a : a + 0*x ; (1,); Constant", "Constant fit"},
};

// Start values go to the parameters in the order of the lambda head, not in the order the formula
// shows them. In the last row k is listed after d, so its five values belong to a, b, c, d and k.
const Entry k_trig[] = {
    {"a*sin(b*x+c)", "lambda x, a, b, c : a*np.sin(b*x+c) ; (1, 1, 0); fft", "Sin fit: A*sin(\u03C9t + \u03D5) in radians"},
    {"a*cos(b*x+c)", "lambda x, a, b, c : a*np.cos(b*x+c) ; (1, 1, 0); fft", "Cosine fit: A*cos(\u03C9t + \u03D5) in radians"},
    {"a*tan(b*x+c)", "lambda x, a, b, c : a*np.tan(b*x+c) ; (1, 1, 0); ", "Tangent fit: A*tan(\u03C9t + \u03D5) in radians"},
    {"a*sinc(b*x)+c", "lambda x, a, b, c : a*np.sinc(b*x)+c ; (1, 1, 0); ", "Sinc fit: A*sin(ax + \u03D5)/x in radians"},
    {"a*sin(b*x+c)+d", "lambda x, a, b, c, d : a*np.sin(b*x+c)+d ; (1, 1, 1, 0); fft", "Sin fit: A*sin(\u03C9t + \u03D5) in radians + y-offset"},
    {"a*cos(b*x+c)+d", "lambda x, a, b, c, d : a*np.cos(b*x+c)+d ; (1, 1, 1, 0); fft", "Cosine fit: A*cos(\u03C9t + \u03D5) in radians + y-offset"},
    {"a*tan(b*x+c)+d", "lambda x, a, b, c, d : a*np.tan(b*x+c)+d ; (1, 1, 1, 0); ", "Tangent fit: A*tan(\u03C9t + \u03D5) in radians + y-offset"},
    {"a*sin(b*x+c)*exp(-k*x)", "lambda x, a, b, c, k : a*np.sin(b*x+c)*np.exp(-k*x) ; (1, 1, 1, 0); fft", "A*sin(\u03C9t + \u03D5) with exponential decay of time constant 1/k"},
    {"a*sin(b*x+c)*exp(-k*x)+d", "lambda x, a, b, c, d, k : a*np.sin(b*x+c)*np.exp(-k*x)+d ; (1, 1, 1, 0, 0); fft", "A*sin(\u03C9t + \u03D5) with exponential decay, time constant 1/k + y-offset"},
};

// Handy points for checking a change: at x = b the approach to a limit has the value a*(1-1/e)+c
// and the stretched exponential a/e+d whatever c is; at x = c the sigmoid stands at a/2+d.
const Entry k_exp[] = {
    {"a*exp(b*x)+c", "lambda x, a, b, c : a*np.exp(b*x) + c ; (1, 1, 1); ", "Exponential growth with exponent coefficient b and y-offset c"},
    {"a*exp(x/b)+c", "lambda x, a, b, c : a*np.exp(x/b) + c ; (1, 1, 1); ", "Exponential growth with exponent coefficient 1/b and y-offset c"},
    {"a*exp(-b*x)+c", "lambda x, a, b, c : a*np.exp(-b*x) + c ; (1, 1, 1); ", "Exponential decay with exponent coefficient b and y-offset c"},
    {"a*exp(x/-b)+c", "lambda x, a, b, c : a*np.exp(x/-b) + c ; (1, 1, 1); ", "Exponential decay with exponent coefficient 1/b and y-offset c"},
    {"a*(1-exp(-x/b))+c", "lambda x, a, b, c : a*(1 - np.exp(-(x/b))) + c ; (1, 1, 0); ", "Exponential approach to a limiting value"},
    {"a*exp(-(x/b)^c)+d", "lambda x, a, b, c, d : a*np.exp(-1*(x/b)**c)+d ; (1, 1, 1, 0); ", "Stretched exponential"},
    {"a/(1+exp(-b*(x-c)))+d", "lambda x, a, b, c, d : a/(1+np.exp(-b*(x-c)))+d ; (1, 1, 1, 0); ", "Sigmoidal logistics function"},
};

// A key may hold ':' or spaces because it is compared and not parsed; in the definition the first
// ':' ends the parameter list. With b starting at 0 the last two models begin as the flat curve
// 1*(1+0)^x+0 = 1.
const Entry k_power[] = {
    {"a*b^x+c", "lambda x, a, b, c : a*(b**x) + c ; (1, 1, 0); ", "Growth function in powers of x"},
    {"a*x^n+c : x > 0", "lambda x, a, n, c : a*(x**n) + c ; (1, 1, 0); a*x^n", "Power function: only use values of x greater than or equal to zero"},
    {"a*(1+b)^x+c", "lambda x, a, b, c : a*(1+b)**x + c ; (1, 0, 0); ", "Growth function with y-offset"},
    {"a*(1-b)^x+c", "lambda x, a, b, c : a*(1-b)**x + c ; (1, 0, 0); ", "Decay function with y-offset"},
};

// These rows supply names and tooltips but no model: parse_definition() returns nothing for them.
// Their definitions are also not what get_func() gives for the peak names: "Gaussian" goes to
// parse_count(), which throws for want of a count, and "Power Resonance" yields the resonance
// constant below.
const Entry k_peaks[] = {
    {"Select Function \u1401", "None; None; ", "Current selection and number of peaks"},
    {"Gaussian", "None;None; ", "Gaussian distribution function"},
    {"Lorentzian", "None;None; ", "Lorentzian distribution function"},
    {"Voigt", "None;None; ", "Pseudo Voigt function: a weighted sum of a Gaussian and a Lorentzian - adjust weighting in the settings menu"},
    {"Amplitude Resonance", "None;None; ", "Mechanical resonator amplitude response"},
    {"Power Resonance", "None;None; ", "Mechanical resonator power response (amplitude squared)"},
};

// The five definitions are identical, so a definition string alone does not tell which spline
// order was picked; that is carried by the key.
const Entry k_spline[] = {
    {"Linear", "lambda x, a : a ; (100,); spline(x)", "Interpolation using linear segments"},
    {"Quadratic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quadratic segments"},
    {"Cubic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using cubic segments"},
    {"Quartic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quartic segments"},
    {"Quintic", "lambda x, a : a ; (100,); spline(x)", "Interpolation using quintic segments"},
};

// clang-format on

const char* const kPowerResonance =
    "lambda x, a, w, omega0, c: a*((w*omega0/2)**2)/(((x**2-omega0**2)**2)+((w/2)*x)**2)+c ; (1, 1, 1, 0); "
    "Power R(amplitude, width, \u03C9\u2080, constant)";
// At x = omega0 the difference of squares vanishes and the root becomes w*omega0/2 (for positive w
// and omega0), so the quotient is 1 and the curve stands at a + c. The power form above has the
// same quotient squared and passes through the same point.
const char* const kAmplitudeResonance =
    "lambda x, a, w, omega0, c: a*(w*omega0/2)/np.sqrt(((x**2-omega0**2)**2)+((w/2)*x)**2)+c ; (1, 1, 1, 0); "
    "Amplitude R(amplitude, width, \u03C9\u2080, constant)";

// `entries` is a view and owns nothing; it stays valid because the tables it points to live as
// long as the program.
struct Family {
    std::string_view id;
    std::span<const Entry> entries;
};

// get_func() walks the families in this order and returns the first equal key, so a key repeated
// in a later family would be hidden by the earlier one.
const std::array<Family, 7> kFamilies{{
    {"poly", k_poly},
    {"linear", k_linear},
    {"trig", k_trig},
    {"exp", k_exp},
    {"power", k_power},
    {"peaks", k_peaks},
    {"spline", k_spline},
}};

// Order of the merged catalogue.
constexpr std::array<std::string_view, 7> kMergedOrder{"poly", "linear", "power", "trig",
                                                       "exp",  "peaks",  "spline"};

// The comparison is exact, including case and blanks. The pointer leads into kFamilies and needs
// no release; null means an unknown identifier, which the callers turn into an empty result.
const Family* find_family(std::string_view id) {
    for (const auto& f : kFamilies) {
        if (f.id == id) {
            return &f;
        }
    }
    return nullptr;
}

// Copies key and definition into strings the caller owns, in table order, and leaves the tooltip
// behind.
FunctionMap to_map(const Family& f) {
    FunctionMap out;
    for (const Entry& e : f.entries) {
        out.emplace_back(e.key, e.definition);
    }
    return out;
}

// Limits counts read from a name only. The generators have their own checks, so a direct call
// gen_poly(22) is accepted while the name "n=22 Polynomial" is refused.
constexpr int kMaxCount = 10;

// The count k of "n=k Word ...", 1 to 10.
int parse_count(std::string_view name) {
    // Only the text before the first blank is searched, so "n=3 Gaussian" gives "n=3" and then
    // "3", while "Gaussian n=3" has no count. A name without a blank is taken whole.
    const std::string_view first = name.substr(0, name.find(' '));
    const std::size_t eq = first.find('=');
    if (eq == std::string_view::npos) {
        throw ValueError("Function name '" + std::string(name) + "' has no count.");
    }
    std::string_view digits = first.substr(eq + 1);
    digits = digits.substr(0, digits.find('='));
    const auto k = num::parse_int(digits);
    if (!k) {
        throw ValueError("Function name '" + std::string(name) + "' has no whole-number count.");
    }
    // The range is checked before the value is narrowed to int, so a huge count is refused rather
    // than wrapped into the valid range.
    if (*k < 1 || *k > kMaxCount) {
        throw ValueError("Function name '" + std::string(name) + "' asks for a count outside 1 to 10.");
    }
    return static_cast<int>(*k);
}

// The first peak has bare names and the second gets "1": three peaks use a, a1 and a2. peak_head()
// and the term builders must all number through this function, or the body would use names the
// head does not declare.
std::string suffix(int i) {
    return i == 0 ? std::string() : num::repr(static_cast<std::int64_t>(i));
}

// The factor 4*ln(2) makes w the full width at half maximum: at x = p + w/2 the exponent is
// -(4*ln(2)/w^2)*(w^2/4) = -ln(2), which leaves a/2.
std::string gauss_term(int i) {
    const std::string s = suffix(i);
    return "a" + s + "*np.exp(-(4*np.log(2)/w" + s + "**2)*(x-p" + s + ")**2)";
}

// w is the full width at half maximum here too: at x = p + w/2 the quotient is w^2/(w^2+w^2) =
// 1/2. The first peak has its own text with different brackets and the same value.
std::string lorentz_term(int i) {
    if (i == 0) {
        return "a*(w**2/(4*(x-p)**2+w**2))";
    }
    const std::string s = suffix(i);
    return "a" + s + "*(w" + s + "**2)/(4*(x-p" + s + ")**2+w" + s + "**2)";
}

// Without this check n = 0 would give a model of the constant alone, as the loops over the peaks
// would add nothing.
void check_peaks(int n) {
    if (n < 1) {
        throw ValueError("A peak sum needs at least one peak.");
    }
}

// The parameter order is amplitude, width, position for each peak and the shared constant last; n
// = 2 gives "lambda x, a, w, p, a1, w1, p1, c : ". peak_tail() lists its start values in that
// order.
std::string peak_head(int n) {
    std::string out = "lambda x, ";
    for (int i = 0; i < n; ++i) {
        const std::string s = suffix(i);
        out += "a" + s + ", w" + s + ", p" + s + ", ";
    }
    return out + "c : ";
}

// Writes 3*n ones for the peak parameters and a 0 for the constant, so n = 2 gives "(1, 1, 1, 1,
// 1, 1, 0)". The count must match peak_head(). The label is text for display and does not affect
// the model.
std::string peak_tail(int n, char letter) {
    std::string out = "; (";
    for (int i = 0; i < 3 * n; ++i) {
        out += "1, ";
    }
    out += "0); ";
    const std::string label = std::string(1, letter) + "(amplitude, width, peak, constant)";
    if (n == 1) {
        return out + label;
    }
    return out + "Sum[" + label + " + " + letter + "2..." + letter + "n]";
}

// round(v, 2) written as the shortest text that reads back the same.
std::string weight_text(double v) {
    // Going through text and back removes the tail of a difference: 1.0 - 0.9 is slightly below
    // 0.1 in binary, and the weight is still written as "0.1".
    const auto rounded = num::parse_double(num::fixed(v, 2));
    return num::repr(rounded.value_or(v));
}

}  // namespace

std::string normalize_builtin_function_name(std::string_view function_name) {
    if (detail::trim_unicode(function_name) == "a") {
        return "Constant";
    }
    return std::string(function_name);
}

// A '+' follows each term, so the closing "c" completes the sum without a special case for the
// last peak.
std::string gen_gauss(int n) {
    check_peaks(n);
    std::string expr;
    for (int i = 0; i < n; ++i) {
        expr += gauss_term(i) + "+";
    }
    return peak_head(n) + expr + "c" + peak_tail(n, 'G');
}

std::string gen_lorentz(int n) {
    check_peaks(n);
    std::string expr;
    for (int i = 0; i < n; ++i) {
        expr += lorentz_term(i) + "+";
    }
    return peak_head(n) + expr + "c" + peak_tail(n, 'L');
}

// One fraction serves all peaks, so the Lorentzian and the Gaussian terms are summed in separate
// brackets and weighted once. With lg = 0.3 the body reads "0.7*(...) + 0.3*(...)+c". Both sums
// use the same parameter names, hence a peak's two shapes share amplitude, width and position.
std::string gen_voigt(int n, double lg) {
    check_peaks(n);
    std::string lor;
    std::string gau;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            lor += '+';
            gau += '+';
        }
        lor += lorentz_term(i);
        gau += gauss_term(i);
    }
    const std::string expr =
        weight_text(1.0 - lg) + "*(" + lor + ") + " + weight_text(lg) + "*(" + gau + ")+c";
    return peak_head(n) + expr + peak_tail(n, 'V');
}

// Coefficients are lettered from the highest power down, with n + 1 letters in all: n = 3 gives
// "a*x**3+b*x**2+c*x+d". At n = 22 the last letter is w, the one before the variable's own name.
std::string gen_poly(int n) {
    if (n < 1 || n > 22) {
        throw ValueError("A polynomial order must lie between 1 and 22.");
    }
    auto letter = [](int j) { return std::string(1, static_cast<char>('a' + j)); };
    std::string head = "lambda x, ";
    std::string expr;
    std::string starts;
    for (int j = 0; j < n; ++j) {
        head += letter(j) + ", ";
        const int k = n - j;
        expr += letter(j);
        expr += "*x";
        // The exponent is left out for the linear term, which is written "c*x" and not "c*x**1".
        if (k > 1) {
            expr += "**";
            expr += num::repr(static_cast<std::int64_t>(k));
        }
        expr += '+';
        starts += "1, ";
    }
    head += letter(n);
    expr += letter(n);
    std::string label;
    if (n == 1) {
        label = "a*x+b";
    } else if (n == 2) {
        label = "a*x^2+b*x+c";
    } else {
        label = "a*x^n+b*x^(n-1)+...+" + letter(n);
    }
    return head + " : " + expr + "; (" + starts + "1); " + label;
}

// The order of the tests matters: "Power Resonance" must come before the plain "Resonance", which
// would match it as well. Names with these words do not reach the table search, so "n=2
// Polynomial" is generated and its row in k_poly serves the chooser.
std::string get_func(std::string_view strfunc, double lg) {
    const std::string name = normalize_builtin_function_name(strfunc);
    if (name.find("Gaussian") != std::string::npos) {
        return gen_gauss(parse_count(name));
    }
    if (name.find("Lorentzian") != std::string::npos) {
        return gen_lorentz(parse_count(name));
    }
    if (name.find("Voigt") != std::string::npos) {
        return gen_voigt(parse_count(name), lg);
    }
    if (name.find("Polynomial") != std::string::npos) {
        return gen_poly(parse_count(name));
    }
    if (name.find("Power Resonance") != std::string::npos) {
        return kPowerResonance;
    }
    if (name.find("Resonance") != std::string::npos) {
        return kAmplitudeResonance;
    }
    for (const auto& f : kFamilies) {
        for (const Entry& e : f.entries) {
            if (name == e.key) {
                return e.definition;
            }
        }
    }
    throw ValueError("Unknown function name '" + name + "'.");
}

std::optional<FunctionMap> get_func_map(std::optional<std::string_view> typefunc) {
    if (!typefunc) {
        FunctionMap all;
        // find_family() is dereferenced without a test because the identifiers in kMergedOrder all
        // occur in kFamilies. An identifier added to one list has to be added to the other.
        for (const auto id : kMergedOrder) {
            const FunctionMap part = to_map(*find_family(id));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    if (const Family* f = find_family(*typefunc)) {
        return to_map(*f);
    }
    return std::nullopt;
}

std::optional<std::string> get_tip(std::string_view typefunc, int n) {
    const Family* f = find_family(typefunc);
    if (f == nullptr) {
        return std::nullopt;
    }
    // The sign is tested before the conversion to an unsigned size, in which a negative position
    // would turn into a huge one.
    if (n < 0 || static_cast<std::size_t>(n) >= f->entries.size()) {
        throw IndexError("list index out of range");
    }
    return std::string(f->entries[static_cast<std::size_t>(n)].tip);
}

std::optional<Definition> parse_definition(std::string_view definition) {
    const std::size_t s1 = definition.find(';');
    // With no first ';' the search for a second is skipped, so the one test of s2 covers both
    // missing separators. A further ';' is not a separator and stays in the info text.
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : definition.find(';', s1 + 1);
    if (s2 == std::string_view::npos) {
        throw ValueError("A definition needs three fields separated by ';'.");
    }
    Definition d;
    d.source = std::string(definition.substr(0, s1));
    // Placeholders leave here, before the checks below, since "None" is neither a lambda nor
    // followed by a list in parentheses.
    if (num::trim(d.source) == "None") {
        return std::nullopt;
    }
    d.info = std::string(num::trim(definition.substr(s2 + 1)));
    // `src`, `head` and `rest` are views into d.source, which must not be changed until the
    // expression has been copied out. d.source itself keeps the blanks around it.
    const std::string_view src = num::trim(d.source);
    const std::size_t colon = src.find(':');
    if (!src.starts_with("lambda") || colon == std::string_view::npos) {
        throw ValueError("A definition must begin with a model source.");
    }
    // Cuts the word "lambda" (6 characters) and then everything up to the first comma, which is
    // the variable: "lambda x, a, b : ..." leaves " a, b ". A head without a comma has no
    // parameters.
    std::string_view head = src.substr(6, colon - 6);
    const std::size_t comma = head.find(',');
    head = comma == std::string_view::npos ? std::string_view() : head.substr(comma + 1);
    while (!num::trim(head).empty()) {
        const std::size_t c = head.find(',');
        d.params.emplace_back(num::trim(head.substr(0, c)));
        if (c == std::string_view::npos) {
            break;
        }
        head = head.substr(c + 1);
    }
    const std::string_view rest = src.substr(colon + 1);
    // A second ':' would end the expression; without one, find() returns npos and the rest is
    // taken whole.
    d.expression = std::string(num::trim(rest.substr(0, rest.find(':'))));
    std::string_view starts = num::trim(definition.substr(s1 + 1, s2 - s1 - 1));
    // The size test also keeps front() and back() from being called on an empty field.
    if (starts.size() < 2 || starts.front() != '(' || starts.back() != ')') {
        throw ValueError("The start values of a definition must be a list in parentheses.");
    }
    starts = starts.substr(1, starts.size() - 2);
    // The loop stops at a blank remainder, which lets "(1,)" give one value and "()" none. The
    // number of values is not compared with the number of parameters here.
    while (!num::trim(starts).empty()) {
        const std::size_t c = starts.find(',');
        const std::string_view item = num::trim(starts.substr(0, c));
        // The integer reading is tried first because "1" would also read as a floating-point
        // number and lose its integer type.
        if (const auto i = num::parse_int(item)) {
            d.start_values.emplace_back(*i);
        } else if (const auto v = num::parse_double(item)) {
            d.start_values.emplace_back(*v);
        } else {
            throw ValueError("Start value '" + std::string(item) + "' is not a number.");
        }
        if (c == std::string_view::npos) {
            break;
        }
        starts = starts.substr(c + 1);
    }
    return d;
}

}  // namespace pravix::formula
