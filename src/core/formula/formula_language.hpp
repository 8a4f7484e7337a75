#pragma once
// The formula language in one include: normalisation and qualification,
// the allow-list validator, coefficient extraction, model sources and
// models, cell formulas, and warning capture.
//
//   validate_fit_formula("a*x^2+b*x+c");                 // FormulaError on refusal
//   auto names = get_coeffs_from_expr("a*x^2+b*x+c");    // a, b, c
//   auto [f, src] = build_function_model("a*x^2+b*x+c", names);
//   auto [g, odr_src] = build_odr_model("a*x^2+b*x+c", names);
//   pravix::ModelFunction model = f.function();          // f(x, p) over arrays
//   {
//       WarningCapture capture;                           // collects per thread
//       model(x, p, out);
//       for (const auto& [text, count] : capture.entries()) { ... }
//   }
//   double v = sheet_eval("=2*x+1", {{"x", 3.0}});        // 7.0

#include "core/formula/formula_error.hpp"
#include "core/formula/functions.hpp"
#include "core/formula/model.hpp"
#include "core/formula/normalize.hpp"
#include "core/formula/sheet_eval.hpp"
#include "core/formula/validate.hpp"
#include "core/formula/warnings.hpp"
