/*
 * Turns formula text into callable models by way of a lambda source string. The builders
 * optionally validate the formula, qualify its names and put an input list in front, and
 * eval_lambda_src parses the result into a Program held by a Model. There are two layouts: x
 * followed by one input per parameter, or a single vector P followed by x, with parameters read by
 * index. The call methods bind arguments by position, so a model has to be called through the
 * method that fits its layout.
 */
#include "core/formula/model.hpp"

#include <algorithm>

#include "core/formula/normalize.hpp"
#include "core/formula/unicode.hpp"
#include "core/formula/validate.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::formula {

namespace {

// Blank entries vanish and later names move up, so {"a", " ", "b"} puts b at position 1. Callers
// must pass coefficient values in this cleaned order.
std::vector<std::string> clean_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        const std::string t = detail::trim_unicode(n);
        if (!t.empty()) {
            out.push_back(t);
        }
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r';
}

[[noreturn]] void bad_source(const std::string& why) {
    throw SyntaxError("Syntax error: invalid model source: " + why);
}

// Checks input names with the same character rules the lexer uses for name tokens. The reserved
// words repeat the lexer's keyword table, so change the two together.
bool is_name(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    std::size_t i = 0;
    bool first = true;
    while (i < s.size()) {
        std::size_t len = 0;
        const char32_t c = detail::decode_utf8(s, i, len);
        if (!(first ? detail::is_name_start(c) : detail::is_name_char(c))) {
            return false;
        }
        first = false;
        i += len;
    }
    static constexpr std::string_view reserved[] = {
        "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
        "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
        "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
        "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
    return std::find(std::begin(reserved), std::end(reserved), s) == std::end(reserved);
}

}  // namespace

// Hands back the result of run, which the other call methods drop.
bool Model::call(std::span<const Arg> args, std::span<double> out) const {
    return program_->run(args, out);
}

void Model::operator()(std::span<const double> x, std::span<const double> params,
                       std::span<double> out) const {
    std::vector<Arg> args;
    args.reserve(params.size() + 1);
    // x goes first because build_lambda_src writes it first, and the parameters follow in the
    // order of their names.
    args.push_back(Arg::array(x));
    for (const double p : params) {
        args.push_back(Arg::ieee(p));
    }
    program_->run(args, out);
}

void Model::call_plain(std::span<const double> x, std::span<const Number> coeffs,
                       std::span<double> out) const {
    std::vector<Arg> args;
    args.reserve(coeffs.size() + 1);
    args.push_back(Arg::array(x));
    for (const Number& c : coeffs) {
        args.push_back(Arg::plain(c));
    }
    program_->run(args, out);
}

// Passes all of beta as one argument ahead of x, matching the "lambda P, x" head. The source picks
// out its elements by index.
void Model::call_odr(std::span<const double> beta, std::span<const double> x, std::span<double> out) const {
    const Arg args[] = {Arg::vector(beta), Arg::array(x)};
    program_->run(args, out);
}

ModelFunction Model::function() const {
    return ModelCall{*this};
}

OdrModelFunction Model::odr_function() const {
    // Captures a copy of the model, so the returned function stays usable after this Model is
    // gone.
    return [m = *this](std::span<const double> x, std::span<const double> beta, std::span<double> out) {
        m.call_odr(beta, x, out);
    };
}

PlainModelFunction Model::plain_function() const {
    return [m = *this](std::span<const double> x, std::span<const Number> c, std::span<double> out) {
        m.call_plain(x, c, out);
    };
}

// Accepts "lambda", a comma-separated list of plain names, ':' and a body, and throws SyntaxError
// for any other shape. The Model gets its own copy of the source, so `src` need not outlive the
// call.
Model eval_lambda_src(std::string_view src) {
    std::size_t i = 0;
    while (i < src.size() && is_blank(src[i])) {
        ++i;
    }
    // The word must end here: "lambda:" passes and "lambdax:" does not. Text that stops right
    // after "lambda" gets through and fails below for want of a ':'.
    if (src.substr(i, 6) != "lambda" || (i + 6 < src.size() && !is_blank(src[i + 6]) && src[i + 6] != ':')) {
        bad_source("it must begin with 'lambda'");
    }
    i += 6;
    const std::size_t colon = src.find(':', i);
    if (colon == std::string_view::npos) {
        bad_source("no ':' after the inputs");
    }
    std::vector<std::string> inputs;
    std::string_view head = src.substr(i, colon - i);
    // A blank head means no inputs. It is handled apart because the loop below would refuse an
    // empty part.
    if (!num::trim(head).empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = head.find(',', start);
            const std::string_view part = num::trim(
                head.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            // A stray comma is caught here too: "a," leaves an empty last part, which is not a
            // name.
            if (!is_name(part)) {
                bad_source("'" + std::string(part) + "' is not an input name");
            }
            if (std::find(inputs.begin(), inputs.end(), part) != inputs.end()) {
                throw SyntaxError("Syntax error: duplicate argument '" + std::string(part) +
                                  "' in function definition");
            }
            inputs.emplace_back(part);
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    const std::string_view body = src.substr(colon + 1);
    if (body.find(';') != std::string_view::npos) {
        bad_source("';' in the body");
    }
    // Trimmed because the lexer refuses blanks on the line ahead of the first token.
    const NodePtr tree = parse_formula(num::trim(body), ParseMode::body);
    // The order of the inputs settles which argument each name receives when the model is called.
    auto program = std::make_shared<const detail::Program>(*tree, std::move(inputs));
    return Model(std::move(program), std::make_shared<const std::string>(src));
}

std::string build_lambda_src(std::string_view expr, const std::vector<std::string>& param_names,
                             std::string_view x_name, bool validate) {
    const std::vector<std::string> names = clean_names(param_names);
    if (validate) {
        // Checks the formula as typed, before its function names are qualified.
        validate_fit_formula(expr);
    }
    const std::string body = substitute_to_np_fit(expr);
    std::string head = "lambda " + std::string(x_name);
    for (const auto& n : names) {
        head += ", " + n;
    }
    // For x with parameters a and b the head is "lambda x, a, b :".
    return head + " :" + body;
}

std::pair<Model, std::string> build_function_model(std::string_view expr,
                                                   const std::vector<std::string>& param_names,
                                                   std::string_view x_name, bool validate) {
    std::string src = build_lambda_src(expr, param_names, x_name, validate);
    Model m = eval_lambda_src(src);
    return {std::move(m), std::move(src)};
}

// Replaces whole words that are parameter names with an indexed element: with names a and b and
// beta name P, "a*x+b" becomes "P[0]*x+P[1]". Working word by word leaves the letters inside
// longer names alone. A repeated name takes its first index.
std::string _substitute_params_to_beta(std::string_view s, const std::vector<std::string>& param_names,
                                       std::string_view beta_name) {
    const std::vector<std::string> names = clean_names(param_names);
    if (names.empty()) {
        return std::string(s);
    }
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t i = 0;
    // Skipping blanks keeps "np . sin" recognisable as an attribute.
    char prev = 0;  // last character copied that is not a blank
    while (i < s.size()) {
        const char c = s[i];
        if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
            // A number literal, with its exponent and whatever letters follow.
            std::size_t j = i;
            const bool prefixed = c == '0' && j + 1 < s.size() &&
                                  std::string_view("xXoObB").find(s[j + 1]) != std::string_view::npos;
            while (j < s.size()) {
                std::size_t len = 0;
                const char32_t cp = detail::decode_utf8(s, j, len);
                if (detail::is_name_char(cp) || s[j] == '.') {
                    // Literals are copied whole, so a parameter named e cannot alter "2e-3". The
                    // sign belongs to the literal only after an exponent; in "0x1e+3" the e is a
                    // hex digit and the '+' is an operator.
                    const bool exp = !prefixed && (s[j] == 'e' || s[j] == 'E');
                    j += len;
                    if (exp && j + 1 < s.size() && (s[j] == '+' || s[j] == '-') && is_digit(s[j + 1])) {
                        ++j;
                    }
                } else {
                    break;
                }
            }
            out.append(s.substr(i, j - i));
            prev = s[j - 1];
            i = j;
            continue;
        }
        std::size_t len = 0;
        const char32_t cp = detail::decode_utf8(s, i, len);
        if (detail::is_name_start(cp)) {
            std::size_t j = i + len;
            while (j < s.size()) {
                std::size_t l2 = 0;
                if (!detail::is_name_char(detail::decode_utf8(s, j, l2))) {
                    break;
                }
                j += l2;
            }
            const std::string_view word = s.substr(i, j - i);
            // A word after '.' is an attribute and stays as it is, even if a parameter has that
            // name. "np" is kept only when a '.' directly follows; elsewhere it can be a
            // parameter.
            const bool attribute = prev == '.';
            const bool qualifier = j < s.size() && s[j] == '.' && word == "np";
            const auto it = std::find(names.begin(), names.end(), word);
            if (!attribute && !qualifier && it != names.end()) {
                out += std::string(beta_name) + "[" +
                       num::repr(static_cast<std::int64_t>(it - names.begin())) + "]";
            } else {
                out.append(word);
            }
            prev = s[j - 1];
            i = j;
            continue;
        }
        // Copies all bytes of the decoded character, so a multi-byte character is not split.
        out.append(s.substr(i, len));
        if (!is_blank(c)) {
            prev = c;
        }
        i += len;
    }
    return out;
}

std::string build_odr_lambda_src(std::string_view expr, const std::vector<std::string>& param_names,
                                 std::string_view x_name, bool validate) {
    if (validate) {
        validate_fit_formula(expr);
    }
    const std::string body = substitute_to_np_fit(expr);
    // Substitution runs on the qualified body, where the "np." prefix shields function names from
    // being taken for parameters.
    return "lambda P, " + std::string(x_name) + " :" + _substitute_params_to_beta(body, param_names, "P");
}

std::pair<Model, std::string> build_odr_model(std::string_view expr,
                                              const std::vector<std::string>& param_names,
                                              std::string_view x_name, bool validate) {
    std::string src = build_odr_lambda_src(expr, param_names, x_name, validate);
    Model m = eval_lambda_src(src);
    return {std::move(m), std::move(src)};
}

}  // namespace pravix::formula
