#pragma once
// Exact first derivatives of a model in the ordinary form f(x, p1..pn),
// taken from its parsed body by forward-mode differentiation: every node of
// the tree carries its value and its derivatives with respect to the
// parameters it depends on, a block of points at a time. Nodes that do not
// involve x are worked once per call; those that involve neither x nor a
// parameter once, by the model's own evaluator, so that constants (exact
// integers among them) have the values the model gives them.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "core/formula/model.hpp"
#include "core/model/types.hpp"

namespace pravix::formula {

namespace detail {
struct Tape;
}

class ModelDerivative {
public:
    // The derivatives of `model`, or nullopt when its body uses something
    // not differentiated here: names outside its inputs, P[i], rand, floor
    // division, modulo or sinc of what involves x or a parameter, a call
    // with other than one argument, a constant part the evaluator fails
    // on, or more nodes than kMaxNodes.
    static std::optional<ModelDerivative> of(const Model& model);
    // The same for a ModelFunction made by Model::function(); nullopt for
    // any other callable.
    static std::optional<ModelDerivative> of(const ModelFunction& function);

    static constexpr std::size_t kMaxNodes = 4096;

    // jac[j * ld + i] = df/dp_j at x[i] for every i < x.size() and
    // j < p.size(), p in the order of the model's parameters. Where the
    // derivative does not exist (a pole, sqrt at 0, a NaN value) the value
    // written is not finite; callers check. Each value depends on its own
    // point only, so any split of x gives the same values. Never throws
    // but for a wrong number of parameters (TypeError) or memory.
    void operator()(std::span<const double> x, std::span<const double> p, double* jac, std::size_t ld) const;

    std::size_t parameters() const;

private:
    explicit ModelDerivative(std::shared_ptr<const detail::Tape> tape) : tape_(std::move(tape)) {}
    std::shared_ptr<const detail::Tape> tape_;
};

}  // namespace pravix::formula
