#pragma once
// Small value types shared by the records, the formula language, the fit
// engine and the file formats.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace pravix {

// A one-dimensional array of doubles; "array or none" is OptArray.
using Array = std::vector<double>;
using OptArray = std::optional<Array>;

// A read-only array held in common: copies share the one array, so whoever
// holds it keeps the values alive and no holder can change them. Holds none
// when made from none.
class ConstArray {
public:
    ConstArray() = default;
    ConstArray(std::nullopt_t) {}
    ConstArray(std::shared_ptr<const Array> shared) : shared_(std::move(shared)) {}
    // An array of one's own is moved into a new shared one.
    ConstArray(Array values) : shared_(std::make_shared<const Array>(std::move(values))) {}
    ConstArray(const OptArray& values) {
        if (values) {
            shared_ = std::make_shared<const Array>(*values);
        }
    }
    ConstArray(OptArray&& values) {
        if (values) {
            shared_ = std::make_shared<const Array>(std::move(*values));
        }
    }

    bool has_value() const noexcept { return shared_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Only when has_value().
    const Array& operator*() const noexcept { return *shared_; }
    const Array* operator->() const noexcept { return shared_.get(); }
    // The array, or none.
    const Array* get() const noexcept { return shared_.get(); }
    const std::shared_ptr<const Array>& shared() const noexcept { return shared_; }

private:
    std::shared_ptr<const Array> shared_;
};

// A start value or coefficient: integers stay integers (a catalogue's "1"
// prints as 1, a typed "1.0" as 1.0).
using Number = std::variant<std::int64_t, double>;

inline double to_double(const Number& n) {
    return std::holds_alternative<std::int64_t>(n) ? static_cast<double>(std::get<std::int64_t>(n))
                                                   : std::get<double>(n);
}

// A model in ordinary form f(x; p1..pn): writes out[i] = f(x[i]; params).
// `out` has the size of `x`. Failures are thrown as the core's error kinds.
using ModelFunction =
    std::function<void(std::span<const double> x, std::span<const double> params, std::span<double> out)>;

}  // namespace pravix
