#pragma once
// The check of a typed custom formula: normalised, then refused with one
// ready-to-show message from the first rule it breaks, or accepted with its
// display form (as typed, lower case, no blanks) and its evaluation form (the
// notation the formula language parses). Touches no widget.

#include <QString>

#include <optional>

namespace pravix::dialogs {

struct FormulaCheck {
    bool accepted = false;
    QString text;                      // the display form, or the message
    std::optional<QString> eval_expr;  // the evaluation form when accepted
};

// The message for the first unbalanced or mismatched ( ) [ ] pair (positions
// count characters from 1), or none when the brackets are balanced.
std::optional<QString> _balanced_round_and_square(const QString& s);

FormulaCheck check_fn_text(const QString& user_text);

}  // namespace pravix::dialogs
