// The filters of Items.Find and Items.Restrict: comparisons of a bracketed property with
// a value, joined by And, Or and Not, with parentheses. A value is text in single quotes
// ('' for a quote inside) or double quotes ("" inside), or bare text up to the next And,
// Or or closing parenthesis (a date such as "May 01 2004 10:30 AM").
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/OutlookSchema.h"

namespace olom {

struct FilterNode {
    enum Kind { And, Or, Not, Compare } kind = Compare;
    std::vector<FilterNode> sub;
    std::string field;
    std::string op;  // = <> < > <= >=
    std::string value;
};

// nullopt (with a reason) when the text is not a filter of this form.
std::optional<FilterNode> ParseFilter(const std::string& text, std::string* error);

// One property of an item as a filter sees it: its kind and stored value (null: absent).
struct FilterField {
    sim::FieldKind kind;
    std::optional<sim::Value> value;
};
using FieldLookup = std::function<std::optional<FilterField>(const std::string& name)>;

// A property the item does not know never matches.
bool MatchFilter(const FilterNode& filter, const FieldLookup& lookup);

// A date of a filter value in local time as a DATE; nullopt when it is not one.
std::optional<double> ParseFilterDate(const std::string& text);

}  // namespace olom
