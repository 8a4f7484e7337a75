#pragma once
// The records of one data line and of one fit run. Plain values with public
// fields and defaults in the declaration; every instance owns its defaults.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/types.hpp"
#include "core/model/value.hpp"

namespace pravix {

// Lower and upper bounds of the parameters, one entry per parameter in each;
// -inf / +inf mean unbounded.
struct ParamBounds {
    Array lower{};
    Array upper{};
    bool operator==(const ParamBounds&) const = default;
};
// Absent while no bounds are set up (distinct from bounds of zero parameters).
using OptBounds = std::optional<ParamBounds>;

// Fit-type codes.
inline constexpr std::int64_t FIT_TYPE_LM = 0;
inline constexpr std::int64_t FIT_TYPE_TRUST_REGION = 1;
inline constexpr std::int64_t FIT_TYPE_ODR = 2;

// Sigma-mode codes.
inline constexpr std::int64_t SIGMA_MODE_RELATIVE = 0;
inline constexpr std::int64_t SIGMA_MODE_ABSOLUTE = 1;

// The saved fit definition of one line; the structured form of the older
// 8-item fit list.
struct FitRecord {
    // Catalogue name or typed formula; empty: the line holds no fit definition.
    std::string function_name{};
    std::string custom_function{};
    std::vector<std::string> letters{};
    std::optional<Array> fitted_parameters{};
    std::optional<std::int64_t> low_limit{};   // inclusive
    std::optional<std::int64_t> high_limit{};  // exclusive
    // Start values; integers where they came from a catalogue definition.
    // Absent only after reading an older fit list too short to hold them.
    std::optional<std::vector<Number>> coefficients = std::vector<Number>{};
    bool absolute_sigma = false;
    std::int64_t fit_type = FIT_TYPE_LM;

    // [function_name, letters, fitted_parameters, low_limit, high_limit,
    //  coefficients, absolute_sigma, fit_type]; custom_function is dropped.
    std::vector<Value> to_legacy_list() const;

    // Reads an older fit list: absent or empty gives the defaults, short
    // lists are filled with absent items, items after the eighth are ignored.
    // `values` must be absent, a list or a tuple. TypeError / ValueError /
    // OverflowError when an item cannot be converted.
    static FitRecord from_legacy_list(const Value& values);
    static FitRecord from_legacy_list(std::span<const Value> values);

    bool operator==(const FitRecord&) const = default;
};

// Which input columns hold x, y, sigma-y and sigma-x.
struct ColumnMapping {
    std::int64_t x_col = 0;
    std::int64_t y_col = 1;
    std::optional<std::int64_t> yerr_col{};
    std::optional<std::int64_t> xerr_col{};
    // 0 marks a mapping that records nothing: it counts as empty.
    std::int64_t total_cols = 2;
    bool reordered = false;
    bool has_header = false;

    // The 7-item tuple (x_col, y_col, yerr_col, xerr_col or else total_cols,
    // reordered, has_header, total_cols).
    std::vector<Value> to_legacy_tuple() const;

    // A mapping is returned as it is.
    static ColumnMapping from_legacy(const ColumnMapping& mapping) { return mapping; }
    // Reads an older 6- or 7-item column tuple; absent or empty gives the
    // defaults (total_cols 2). `values` must be absent, a list or a tuple.
    static ColumnMapping from_legacy(const Value& values);
    static ColumnMapping from_legacy(std::span<const Value> values);

    // True when the mapping differs from the standard layout (x, y, sigma-y,
    // sigma-x in columns 0..3, no header).
    bool uses_manual_selection() const;

    // 0 for total_cols 0, else 6 (the length of the 6-item tuple).
    std::size_t size() const noexcept { return total_cols == 0 ? 0 : 6; }
    explicit operator bool() const noexcept { return size() != 0; }

    ColumnMapping copy() const { return *this; }

    bool operator==(const ColumnMapping&) const = default;
};

// The six option flags of a line.
enum ErrsBoundsIndex : std::size_t {
    ERRS_Y_WEIGHTS = 0,        // apply the sigma-y values as weights
    ERRS_SHOW_UNWEIGHTED = 1,  // show the unweighted comparison fit
    ERRS_ERROR_BARS = 2,       // draw error bars
    ERRS_PREDICTION = 3,       // show prediction bands
    ERRS_FUNCTIONAL = 4,       // show functional (confidence) bands
    ERRS_X_WEIGHTS = 5,        // apply the sigma-x values as weights
};

// The complete state of one data line.
struct FitData {
    // Active points (drawn and fitted).
    OptArray x{};
    OptArray y{};
    OptArray xweights{};  // sigma-x
    OptArray yweights{};  // sigma-y
    bool xerr_enabled = false;
    bool is_xwted = false;
    bool is_ywted = false;
    bool trial = false;  // function-mode line
    bool fitted_flag = false;
    // Deleted points.
    OptArray delx{};
    OptArray dely{};
    OptArray delxweights{};
    OptArray delyweights{};
    // Excluded points.
    OptArray exx{};
    OptArray exy{};
    OptArray exxweights{};
    OptArray exyweights{};
    std::array<bool, 6> errs_bounds{};
    std::vector<Number> coeffs{};
    OptBounds bounds{};
    std::int64_t nparams = 3;
    std::string filename{};
    ColumnMapping colorder = ColumnMapping{.total_cols = 0};
    bool source_is_pravix_text = false;
    double left_margin = 10.0;
    double right_margin = 10.0;
    bool scalefit = true;
    FitRecord fit_record{};
    std::array<std::optional<std::int64_t>, 2> intlow{};
    std::array<std::optional<std::int64_t>, 2> inthigh{};
    bool vlines = false;
    std::string vlabel{};

    // The fit record as an older fit list; empty when the record has no
    // function name.
    std::vector<Value> fitlist() const;
    // Replaces fit_record. A list is read with FitRecord::from_legacy_list;
    // when that fails the old record stays.
    void set_fitlist(FitRecord record) { fit_record = std::move(record); }
    void set_fitlist(const Value& values) { fit_record = FitRecord::from_legacy_list(values); }
    void set_fitlist(std::span<const Value> values) { fit_record = FitRecord::from_legacy_list(values); }

    bool operator==(const FitData&) const = default;
};

// N x 2 points: x in column 0, y in column 1, held column by column.
struct XYData {
    Array x{};
    Array y{};
    std::size_t rows() const noexcept { return x.size(); }
    bool operator==(const XYData&) const = default;
};

// The points of a fit run, held in common with the arrays they were taken
// from (no copy); both always hold an array, equally long or not.
struct FitPoints {
    ConstArray x{Array{}};
    ConstArray y{Array{}};
    FitPoints() = default;
    // Arrays of one's own are moved into shared ones.
    FitPoints(XYData xy) : x(std::move(xy.x)), y(std::move(xy.y)) {}
    // None is taken as no points.
    FitPoints(ConstArray x_, ConstArray y_)
        : x(x_ ? std::move(x_) : ConstArray(Array{})), y(y_ ? std::move(y_) : ConstArray(Array{})) {}
    std::size_t rows() const noexcept { return x->size(); }
};

// Every input of one fit run. The first 25 fields must be given. The arrays
// are read-only and shared: a request stays valid whatever happens later to
// the arrays it was made from.
struct FitRequest {
    FitPoints xydata;
    std::string function_name;
    ModelFunction function;  // ordinary form f(x; p1..pn)
    ConstArray yerror;
    ModelFunction odr_function;  // orthogonal-distance form f(P, x)
    ConstArray xerror;
    std::vector<std::string> letters;
    std::vector<Number> coefficients;
    std::string info;
    OptBounds bounds;
    std::int64_t line_index;
    std::int64_t low_limit;
    std::int64_t high_limit;  // exclusive
    std::int64_t fit_type;
    bool trial_mode;
    std::int64_t sigma_mode_index;
    bool y_weighted;
    bool x_weighted;
    bool compare_enabled;
    bool custom_function_enabled;
    std::string prediction_text;
    bool xerror_enabled;
    bool scalefit;
    double left_margin;
    double right_margin;
    bool show_prediction_bounds = false;
    bool show_functional_bounds = false;

    FitRequest(FitPoints xydata_, std::string function_name_, ModelFunction function_, ConstArray yerror_,
               ModelFunction odr_function_, ConstArray xerror_, std::vector<std::string> letters_,
               std::vector<Number> coefficients_, std::string info_, OptBounds bounds_,
               std::int64_t line_index_, std::int64_t low_limit_, std::int64_t high_limit_,
               std::int64_t fit_type_, bool trial_mode_, std::int64_t sigma_mode_index_, bool y_weighted_,
               bool x_weighted_, bool compare_enabled_, bool custom_function_enabled_,
               std::string prediction_text_, bool xerror_enabled_, bool scalefit_, double left_margin_,
               double right_margin_, bool show_prediction_bounds_ = false,
               bool show_functional_bounds_ = false);
};

// Confidence and prediction bands of a run; smoothx must be given.
struct FitBandResult {
    Array smoothx;
    OptArray lower_pred;
    OptArray upper_pred;
    OptArray lower_func;
    OptArray upper_func;
    bool show_prediction = false;
    bool show_functional = false;
    double confidence = 0.0;  // as a fraction, 0.95 for 95 %
    double linewidth = 1.0;

    explicit FitBandResult(Array smoothx_, OptArray lower_pred_ = std::nullopt,
                           OptArray upper_pred_ = std::nullopt, OptArray lower_func_ = std::nullopt,
                           OptArray upper_func_ = std::nullopt, bool show_prediction_ = false,
                           bool show_functional_ = false, double confidence_ = 0.0, double linewidth_ = 1.0);

    bool operator==(const FitBandResult&) const = default;
};

// The unweighted comparison curve of a run; smoothx and compare_y must be given.
struct FitComparison {
    Array smoothx;
    Array compare_y;
    std::string label;
    double linewidth = 1.0;

    FitComparison(Array smoothx_, Array compare_y_, std::string label_ = {}, double linewidth_ = 1.0);

    bool operator==(const FitComparison&) const = default;
};

// Everything one run produces for display; created empty when a run starts.
struct FitResult {
    bool fitted = false;
    std::optional<std::string> status_text{};  // none leaves the status pane unchanged
    std::optional<std::string> report_html{};  // none leaves the results pane unchanged
    OptArray fit_x{};
    OptArray fit_y{};
    OptArray resid_x{};
    OptArray resid_y{};
    std::optional<FitBandResult> bands{};
    std::optional<FitComparison> comparison{};

    bool operator==(const FitResult&) const = default;
};

}  // namespace pravix
