#pragma once
// The error of a formula that holds a construct the language does not allow.

#include "core/text/errors.hpp"

namespace pravix::formula {

// A kind of value error: callers that handle ValueError also handle it.
class FormulaError : public ValueError {
public:
    using ValueError::ValueError;
};

}  // namespace pravix::formula
