#pragma once
// Model sources and models: a formula with ordered parameter names becomes
// the one-line model source ("lambda x, a, b :a*np.sin(b*x)") and a callable
// built from it. A model source is parsed and evaluated as a tree, never run
// as code.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formula/program.hpp"
#include "core/model/types.hpp"

namespace pravix::formula {

// The orthogonal-distance form f(P, x) as the fit request holds it: a
// ModelFunction called as (x, P, out), out[i] = f(P; x[i]).
using OdrModelFunction = ModelFunction;

// A model with plain coefficients (function mode): out[i] = f(x[i]; c...).
// Integer coefficients stay exact, and a division by zero among them fails
// with ZeroDivisionError instead of giving an infinity.
using PlainModelFunction =
    std::function<void(std::span<const double> x, std::span<const Number> coeffs, std::span<double> out)>;

// An immutable compiled model, cheap to copy and safe to call from several
// threads at once.
//
// Arithmetic follows the formula language: arrays and IEEE values never
// fail (division by zero gives +-inf or NaN); plain numbers (literals, pi,
// coefficients passed with Arg::plain) fail with ZeroDivisionError or
// OverflowError. Other failures at call time: NameError "name 'q' is not
// defined", TypeError for a wrong number of arguments or a function used as
// a value, IndexError for P[i] beyond P.
class Model {
public:
    // The input names of the source's head, in order ("x", "a", "b").
    const std::vector<std::string>& inputs() const { return program_->inputs(); }
    // The model source the model was built from.
    const std::string& source() const { return *source_; }

    // General call with one argument per input. `out` has the size of the
    // array argument (1 when there is none); a result that does not involve
    // the array is broadcast. Returns true when the result is an array.
    bool call(std::span<const Arg> args, std::span<double> out) const;

    // Ordinary form f(x, p1..pn) with IEEE parameters.
    void operator()(std::span<const double> x, std::span<const double> params, std::span<double> out) const;
    // Ordinary form with plain coefficients (function mode: a/b with b = 0
    // fails with ZeroDivisionError while x/b gives +-inf).
    void call_plain(std::span<const double> x, std::span<const Number> coeffs, std::span<double> out) const;
    // Orthogonal-distance form f(P, x).
    void call_odr(std::span<const double> beta, std::span<const double> x, std::span<double> out) const;

    // The ordinary form f(x, p1..pn) as the fit engine's callable.
    ModelFunction function() const;
    // The orthogonal-distance form f(P, x) as a ModelFunction: called as
    // (x, P, out) like every ModelFunction, so the solvers treat both forms
    // alike.
    OdrModelFunction odr_function() const;
    // The ordinary form with plain coefficients.
    PlainModelFunction plain_function() const;

private:
    friend Model eval_lambda_src(std::string_view src);
    Model(std::shared_ptr<const detail::Program> program, std::shared_ptr<const std::string> source)
        : program_(std::move(program)), source_(std::move(source)) {}

    std::shared_ptr<const detail::Program> program_;
    std::shared_ptr<const std::string> source_;
};

// The callable Model::function() returns: a ModelFunction holding one gives
// its model back through target<ModelCall>().
struct ModelCall {
    Model model;
    void operator()(std::span<const double> x, std::span<const double> p, std::span<double> out) const {
        model(x, p, out);
    }
};

// Parses a model source, ordinary or orthogonal-distance form ("lambda P, x
// :P[0]*x"). Throws SyntaxError for text outside the grammar and for a head
// that names an input twice. The body is not evaluated.
Model eval_lambda_src(std::string_view src);

// "lambda x, a, b :" + the qualified body. Parameter names are trimmed and
// empty ones dropped. With `validate`, validate_fit_formula runs first
// (FormulaError); qualification may throw the rand ValueError.
std::string build_lambda_src(std::string_view expr, const std::vector<std::string>& param_names,
                             std::string_view x_name = "x", bool validate = true);

// The ordinary model and its source.
std::pair<Model, std::string> build_function_model(std::string_view expr,
                                                   const std::vector<std::string>& param_names,
                                                   std::string_view x_name = "x", bool validate = true);

// Replaces every whole name token equal to parameter i by beta_name[i] in
// one left-to-right pass; qualified function tokens and number literals are
// left alone.
std::string _substitute_params_to_beta(std::string_view expr_with_np,
                                       const std::vector<std::string>& param_names,
                                       std::string_view beta_name = "beta");

// "lambda P, x :" + the body with parameters written P[i].
std::string build_odr_lambda_src(std::string_view expr, const std::vector<std::string>& param_names,
                                 std::string_view x_name = "x", bool validate = true);

// The orthogonal-distance model and its source.
std::pair<Model, std::string> build_odr_model(std::string_view expr,
                                              const std::vector<std::string>& param_names,
                                              std::string_view x_name = "x", bool validate = true);

}  // namespace pravix::formula
