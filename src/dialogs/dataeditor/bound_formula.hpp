#pragma once
// A cell formula parsed once and bound to the columns its names read, so
// that many rows are evaluated without parsing again. Results and errors
// are those of formula::sheet_eval with the row's environment.

#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::formula::detail {
class Program;
}

namespace pravix::dataeditor {

class BoundFormula {
public:
    // `expr`: the normalised formula text; `name_columns`: the column each
    // environment name reads (environment_columns). A formula that cannot be
    // prepared keeps its error and throws it from every eval.
    BoundFormula(std::string_view expr, const std::map<std::string, int>& name_columns);
    ~BoundFormula();
    BoundFormula(const BoundFormula&) = delete;
    BoundFormula& operator=(const BoundFormula&) = delete;

    // The columns whose values eval takes, in order.
    const std::vector<int>& columns() const { return columns_; }
    // The value for one row; `values[i]` is the row's value of columns()[i].
    double eval(std::span<const double> values) const;

private:
    std::unique_ptr<formula::detail::Program> program_;
    std::vector<int> columns_;
    std::exception_ptr error_;
};

}  // namespace pravix::dataeditor
