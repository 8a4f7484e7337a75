#pragma once
// LimWindow: the modal table of the start values and bounds of a function's
// coefficients. The bound columns are locked (and read as open bounds) for
// fit types that take no bounds. Ok checks the table; only an accepted run
// hands back `coeffs` and `bounds`.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"

class QDialogButtonBox;

namespace pravix {

class CustomTableWidget;

class LimWindow : public QDialog {
    Q_OBJECT
public:
    // Longest table built (rows past it are not shown nor handed back).
    static constexpr std::int64_t kMaxRows = 10000;

    LimWindow(OptBounds bounds, std::vector<Number> coeffs, std::vector<std::string> letters,
              std::int64_t nparams, bool fittype, bool trial, int px, QWidget* parent = nullptr,
              std::vector<int> positive_coeff_indices = {},
              std::map<std::string, std::string> parameter_display_names = {});

    QString _display_parameter_name(const std::string& name) const;
    static bool is_number(const QString& s);
    void fill_table();
    void acceptvalues();
    void err_msg(int highlow);

    std::vector<Number> coeffs;
    OptBounds bounds;
    std::vector<std::string> letters;
    std::int64_t nparams = 0;
    bool fittype = false;
    std::vector<int> positive_coeff_indices;
    std::map<std::string, std::string> parameter_display_names;
    CustomTableWidget* table = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private:
    // Fills row n; false when the values do not fit (the fallback then runs).
    bool fill_row(int n);
    void fill_defaults();
};

}  // namespace pravix
