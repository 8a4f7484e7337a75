#pragma once
// Small text helpers of the fit engine's report and log lines.

#include <string>
#include <string_view>

namespace pravix::fit::detail {

// Text safe inside the rich-text report: & < > " become entities.
std::string html_escape(std::string_view text);

// One log line: backslashes, line breaks and tabs written as escapes.
std::string log_escape(std::string_view text);

}  // namespace pravix::fit::detail
