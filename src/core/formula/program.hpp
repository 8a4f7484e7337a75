#pragma once
// A parsed expression compiled to a flat instruction list. A call first runs
// the instructions that do not involve an array once, in evaluation order
// (so failures come in the order the formula meets them), then runs the
// array instructions block by block over the whole array.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/formula/ast.hpp"
#include "core/formula/value.hpp"
#include "core/model/types.hpp"

namespace pravix::formula {

// One argument of a call.
struct Arg {
    enum class Kind : unsigned char {
        array,   // IEEE values, one per element
        vector,  // the parameter vector P of the orthogonal-distance form
        ieee,    // one IEEE value
        plain,   // one plain number (integer or double)
    };
    Kind kind = Kind::ieee;
    std::span<const double> values;
    Number number = 0.0;

    static Arg array(std::span<const double> v) { return {Kind::array, v, 0.0}; }
    static Arg vector(std::span<const double> v) { return {Kind::vector, v, 0.0}; }
    static Arg ieee(double v) { return {Kind::ieee, {}, v}; }
    static Arg plain(Number v) { return {Kind::plain, {}, v}; }
};

namespace detail {

enum class OpCode : unsigned char { constant, input, free_name, subscript, unary, binary, call };

struct Instr {
    OpCode op = OpCode::constant;
    NodeKind kind = NodeKind::Add;  // unary / binary operator
    int a = -1;                     // operand, callee, constant or input index
    int b = -1;                     // second operand, subscript index
    std::vector<int> args;          // call arguments
    std::string name;               // free name
};

// Whether element-wise runs are evaluated fused (unless turned off) or one
// operation at a time; the values are the same, and on every vector set
// fused is the faster. set_fusing is for tests and benchmarks that compare
// the two.
bool fusing() noexcept;
void set_fusing(bool on) noexcept;

// The TypeError text of a call with `given` values to a model whose inputs
// are `inputs`.
std::string argument_count_message(const std::vector<std::string>& inputs, std::size_t given);

class Program {
public:
    // Compiles an expression tree (body mode) whose names in `inputs` are
    // bound by position at call time. Throws SyntaxError for constructs
    // outside the model-source grammar.
    Program(const Node& root, std::vector<std::string> inputs);

    const std::vector<std::string>& inputs() const { return inputs_; }

    // Evaluates with one argument per input; names outside the inputs are
    // looked up in `env` (as plain numbers) and fail otherwise. Writes the
    // result to `out`: one value per array element (a scalar result is
    // broadcast), or `out[0]` when there is no array argument. Returns true
    // when the result is an array.
    bool run(std::span<const Arg> args, std::span<double> out,
             const std::map<std::string, double>* env = nullptr) const;

    // The number of values `run` writes for these arguments.
    static std::size_t result_size(std::span<const Arg> args);

private:
    int compile(const Node& n);
    int emit(Instr in);
    std::optional<int> fold(const Instr& in);

    std::vector<std::string> inputs_;
    std::vector<Instr> code_;
    std::vector<Scalar> constants_;
};

}  // namespace detail

}  // namespace pravix::formula
