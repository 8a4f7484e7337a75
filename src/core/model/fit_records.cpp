#include "core/model/fit_records.hpp"

#include <utility>

#include "core/text/errors.hpp"

namespace pravix {

namespace {

// The items of an older list or tuple given as one value.
std::span<const Value> sequence_items(const Value& values, std::string_view what) {
    if (!values.is_sequence()) {
        throw TypeError(std::string(what) + " must be a list or a tuple, not '" +
                        std::string(values.type_name()) + "'");
    }
    return values.items();
}

// The noreturn mark lets letters_from end in its default case without returning a value.
[[noreturn]] void not_iterable(const Value& v) {
    throw TypeError("'" + std::string(v.type_name()) + "' object is not iterable");
}

std::string name_from(const Value& v) {
    // The truth test comes before the type test, so a falsy value of another kind also means "no
    // name"; only a truthy non-text throws.
    if (!v.truthy()) {
        return {};
    }
    if (!v.is_text()) {
        throw TypeError("function name must be a text, not '" + std::string(v.type_name()) + "'");
    }
    return v.as_text();
}

// One UTF-8 character per letter.
std::vector<std::string> split_characters(const std::string& text) {
    std::vector<std::string> out;
    for (char ch : text) {
        // UTF-8 continuation bytes have the top bits 10. For "é", stored as C3 A9, C3 masks to C0
        // and starts an entry, while A9 masks to 80 and is appended to it. A continuation byte at
        // the very start gets its own entry, because out.back() needs a non-empty vector.
        const bool continuation = (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
        if (continuation && !out.empty()) {
            out.back() += ch;
        } else {
            out.emplace_back(1, ch);
        }
    }
    return out;
}

std::string letter_from(const Value& v) {
    if (!v.is_text()) {
        throw TypeError("parameter letter must be a text, not '" + std::string(v.type_name()) + "'");
    }
    return v.as_text();
}

// A text is split into characters, but the items of a container are kept whole: "ab" gives two
// letters, a list holding "ab" gives one. A dict contributes its keys and ignores its values.
std::vector<std::string> letters_from(const Value& v) {
    std::vector<std::string> out;
    switch (v.kind()) {
        case Value::Kind::none:
            return out;
        case Value::Kind::text:
            return split_characters(v.as_text());
        case Value::Kind::list:
        case Value::Kind::tuple:
        case Value::Kind::set:
            for (const Value& item : v.items()) {
                out.push_back(letter_from(item));
            }
            return out;
        case Value::Kind::dict:
            for (const auto& entry : v.dict_items()) {
                out.push_back(letter_from(entry.first));
            }
            return out;
        default:
            not_iterable(v);
    }
}

// None and an empty list stay distinct: the first gives no array, the second an array of length
// zero. One item that is not a number rejects the whole list.
std::optional<Array> parameters_from(const Value& v) {
    if (v.is_none()) {
        return std::nullopt;
    }
    if (!v.is_sequence()) {
        not_iterable(v);
    }
    Array out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
        if (!item.is_real()) {
            throw TypeError("fitted parameter must be a number, not '" + std::string(item.type_name()) + "'");
        }
        out.push_back(item.to_double());
    }
    return out;
}

std::optional<std::int64_t> limit_from(const Value& v) {
    if (v.is_none()) {
        return std::nullopt;
    }
    if (!v.is_real()) {
        throw TypeError("fit-range limit must be a number, not '" + std::string(v.type_name()) + "'");
    }
    return v.to_int();
}

std::optional<std::vector<Number>> coefficients_from(const Value& v) {
    if (v.is_none()) {
        return std::nullopt;
    }
    if (!v.is_sequence()) {
        not_iterable(v);
    }
    std::vector<Number> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
        // The kind of number is preserved: doubles stay doubles, integers and booleans become
        // 64-bit integers. number_value writes the same alternative back, so a start value of 1
        // does not turn into 1.0 on a round trip.
        if (item.is_double()) {
            out.emplace_back(item.as_double());
        } else if (item.is_int() || item.is_bool()) {
            out.emplace_back(item.to_int());
        } else {
            throw TypeError("start value must be a number, not '" + std::string(item.type_name()) + "'");
        }
    }
    return out;
}

Value text_list(const std::vector<std::string>& texts) {
    std::vector<Value> items(texts.begin(), texts.end());
    return Value::list(std::move(items));
}

Value optional_int(const std::optional<std::int64_t>& v) {
    return v ? Value(*v) : Value();
}

Value number_value(const Number& n) {
    return std::holds_alternative<std::int64_t>(n) ? Value(std::get<std::int64_t>(n))
                                                   : Value(std::get<double>(n));
}

}  // namespace

// The position of an item is its only label. An absent field is therefore written as a default
// Value instead of being left out, which would shift every later item for from_legacy_list.
std::vector<Value> FitRecord::to_legacy_list() const {
    std::vector<Value> out;
    out.reserve(8);
    out.emplace_back(function_name);
    out.push_back(text_list(letters));
    if (fitted_parameters) {
        out.push_back(Value::list(std::vector<Value>(fitted_parameters->begin(), fitted_parameters->end())));
    } else {
        out.emplace_back();
    }
    out.push_back(optional_int(low_limit));
    out.push_back(optional_int(high_limit));
    if (coefficients) {
        std::vector<Value> items;
        items.reserve(coefficients->size());
        for (const Number& n : *coefficients) {
            items.push_back(number_value(n));
        }
        out.push_back(Value::list(std::move(items)));
    } else {
        out.emplace_back();
    }
    out.emplace_back(absolute_sigma);
    out.emplace_back(fit_type);
    return out;
}

FitRecord FitRecord::from_legacy_list(const Value& values) {
    if (values.is_none()) {
        return FitRecord{};
    }
    return from_legacy_list(sequence_items(values, "fit list"));
}

FitRecord FitRecord::from_legacy_list(std::span<const Value> values) {
    // An empty list is not the same as a short one. Empty input returns the defaults, with
    // coefficients present but empty; a list holding just a name reads item 5 as absent and leaves
    // coefficients without a value.
    if (values.empty()) {
        return FitRecord{};
    }
    // Static because the lambda returns a reference, which must stay valid after the lambda ends.
    static const Value absent;
    auto item = [&](std::size_t i) -> const Value& { return i < values.size() ? values[i] : absent; };
    // Filled as a local, so a converter that throws leaves no half-read record behind;
    // FitData::set_fitlist relies on this to keep its old record.
    FitRecord rec;
    rec.function_name = name_from(item(0));
    rec.letters = letters_from(item(1));
    rec.fitted_parameters = parameters_from(item(2));
    rec.low_limit = limit_from(item(3));
    rec.high_limit = limit_from(item(4));
    rec.coefficients = coefficients_from(item(5));
    rec.absolute_sigma = item(6).truthy();
    rec.fit_type = item(7).is_none() ? 0 : item(7).to_int();
    return rec;
}

std::vector<Value> ColumnMapping::to_legacy_tuple() const {
    std::vector<Value> out;
    out.reserve(7);
    out.emplace_back(x_col);
    out.emplace_back(y_col);
    out.push_back(optional_int(yerr_col));
    // The fourth item has two meanings: the sigma-x column, or the column count when there is
    // none. Three columns without sigma-x write 3 here and 3 as the seventh item. The reader tells
    // them apart by comparing the two, so a stored xerr_col survives only if it is below
    // total_cols.
    out.emplace_back(xerr_col ? *xerr_col : total_cols);
    out.emplace_back(reordered);
    out.emplace_back(has_header);
    out.emplace_back(total_cols);
    return out;
}

ColumnMapping ColumnMapping::from_legacy(const Value& values) {
    if (values.is_none()) {
        return ColumnMapping{};
    }
    return from_legacy(sequence_items(values, "column tuple"));
}

ColumnMapping ColumnMapping::from_legacy(std::span<const Value> values) {
    if (values.empty()) {
        return ColumnMapping{};
    }
    // Missing items read as false, which is 0 as a column or a count.
    static const Value missing(false);
    auto item = [&](std::size_t i) -> const Value& { return i < values.size() ? values[i] : missing; };

    ColumnMapping m;
    m.x_col = item(0).to_int();
    m.y_col = item(1).to_int();
    m.yerr_col = item(2).is_none() ? std::nullopt : std::optional<std::int64_t>(item(2).to_int());
    const Value& fourth = item(3);
    const std::optional<std::int64_t> fourth_int =
        fourth.is_none() ? std::nullopt : std::optional<std::int64_t>(fourth.to_int());
    m.reordered = item(4).truthy();
    m.has_header = item(5).truthy();
    // With a seventh item, the fourth is a sigma-x column only if it is below the total: 3 of 4 is
    // a column, 3 of 3 just repeats the count. Without a seventh item, or with None there, the
    // fourth supplies the count itself, or 2 if it is None too.
    if (values.size() >= 7 && !values[6].is_none()) {
        m.total_cols = values[6].to_int();
        m.xerr_col = (fourth_int && *fourth_int < m.total_cols) ? fourth_int : std::nullopt;
    } else {
        m.total_cols = fourth_int ? *fourth_int : 2;
        m.xerr_col = (fourth_int && *fourth_int > 3) ? fourth_int : std::nullopt;
    }
    return m;
}

// Only the columns that total_cols makes room for are compared: sigma-y from three columns on,
// sigma-x at four. An absent optional compares unequal to a number, so three columns without a
// sigma-y column count as manual.
bool ColumnMapping::uses_manual_selection() const {
    if (has_header || reordered) {
        return true;
    }
    const bool xy_moved = x_col != 0 || y_col != 1;
    if (total_cols <= 2) {
        return xy_moved;
    }
    if (total_cols == 3) {
        return xy_moved || yerr_col != 2;
    }
    if (total_cols == 4) {
        return xy_moved || yerr_col != 2 || xerr_col != 3;
    }
    // Always true when reached, as the smaller counts have returned above: more than four columns
    // have no standard layout.
    return total_cols > 4;
}

std::vector<Value> FitData::fitlist() const {
    // Without a name the other fields of the record are not written either, and reading the empty
    // list back gives a default record.
    if (fit_record.function_name.empty()) {
        return {};
    }
    return fit_record.to_legacy_list();
}

// The arguments are taken by value and moved into place, so a caller can hand over its texts and
// vectors without a copy. Several neighbours share a type, such as line_index, low_limit,
// high_limit and fit_type, or y_weighted, x_weighted and compare_enabled; swapping two of them
// still compiles, so check the order at every call when changing this list.
FitRequest::FitRequest(FitPoints xydata_, std::string function_name_, ModelFunction function_,
                       ConstArray yerror_, ModelFunction odr_function_, ConstArray xerror_,
                       std::vector<std::string> letters_, std::vector<Number> coefficients_,
                       std::string info_, OptBounds bounds_, std::int64_t line_index_,
                       std::int64_t low_limit_, std::int64_t high_limit_, std::int64_t fit_type_,
                       bool trial_mode_, std::int64_t sigma_mode_index_, bool y_weighted_, bool x_weighted_,
                       bool compare_enabled_, bool custom_function_enabled_, std::string prediction_text_,
                       bool xerror_enabled_, bool scalefit_, double left_margin_, double right_margin_,
                       bool show_prediction_bounds_, bool show_functional_bounds_)
    : xydata(std::move(xydata_)),
      function_name(std::move(function_name_)),
      function(std::move(function_)),
      yerror(std::move(yerror_)),
      odr_function(std::move(odr_function_)),
      xerror(std::move(xerror_)),
      letters(std::move(letters_)),
      coefficients(std::move(coefficients_)),
      info(std::move(info_)),
      bounds(std::move(bounds_)),
      line_index(line_index_),
      low_limit(low_limit_),
      high_limit(high_limit_),
      fit_type(fit_type_),
      trial_mode(trial_mode_),
      sigma_mode_index(sigma_mode_index_),
      y_weighted(y_weighted_),
      x_weighted(x_weighted_),
      compare_enabled(compare_enabled_),
      custom_function_enabled(custom_function_enabled_),
      prediction_text(std::move(prediction_text_)),
      xerror_enabled(xerror_enabled_),
      scalefit(scalefit_),
      left_margin(left_margin_),
      right_margin(right_margin_),
      show_prediction_bounds(show_prediction_bounds_),
      show_functional_bounds(show_functional_bounds_) {}

// The show flags are stored as given and not derived from the arrays, so a flag can be set while
// its bounds are absent; test the arrays before reading them.
FitBandResult::FitBandResult(Array smoothx_, OptArray lower_pred_, OptArray upper_pred_, OptArray lower_func_,
                             OptArray upper_func_, bool show_prediction_, bool show_functional_,
                             double confidence_, double linewidth_)
    : smoothx(std::move(smoothx_)),
      lower_pred(std::move(lower_pred_)),
      upper_pred(std::move(upper_pred_)),
      lower_func(std::move(lower_func_)),
      upper_func(std::move(upper_func_)),
      show_prediction(show_prediction_),
      show_functional(show_functional_),
      confidence(confidence_),
      linewidth(linewidth_) {}

// Both curves are moved in as they are; keeping smoothx and compare_y equally long is up to the
// caller.
FitComparison::FitComparison(Array smoothx_, Array compare_y_, std::string label_, double linewidth_)
    : smoothx(std::move(smoothx_)),
      compare_y(std::move(compare_y_)),
      label(std::move(label_)),
      linewidth(linewidth_) {}

}  // namespace pravix
