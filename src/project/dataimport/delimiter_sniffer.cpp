/*
 * Guesses how a delimited text sample is written from character counts alone, without splitting it
 * into cells. A ranked candidate list is built first and handed to both passes, so ties fall the
 * same way in each. The quote pass always runs, and its quote character and escape style go into
 * the result even when the delimiter has to come from the line counts. The second pass runs only
 * when no quoted field touched a candidate. No state outlives a call.
 */
#include "project/dataimport/delimiter_sniffer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace pravix::dataimport {

namespace {

constexpr bool is_line_end(char c) noexcept {
    return c == '\n' || c == '\r';
}

// Candidates in the order of preference used to break ties.
std::string preference_order(std::string_view candidates) {
    // For the candidates "\t,:;|" this gives ",\t;:|". The second loop appends what the fixed list
    // lacks and drops duplicates, so each candidate is counted once.
    std::string order;
    for (char c : std::string_view(",\t;:")) {
        if (candidates.find(c) != std::string_view::npos) {
            order.push_back(c);
        }
    }
    for (char c : candidates) {
        if (order.find(c) == std::string::npos) {
            order.push_back(c);
        }
    }
    return order;
}

// The character of `order` with the highest count; the first one on a tie.
char most_frequent(const std::string& order, const std::array<std::size_t, 256>& count) {
    // Stays '\0' when every count is zero, which sniff_dialect takes as no answer from the quotes.
    // The strict comparison below lets the earlier character keep a tie.
    char best = '\0';
    std::size_t best_count = 0;
    for (char c : order) {
        const std::size_t n = count[static_cast<unsigned char>(c)];
        if (n > best_count) {
            best = c;
            best_count = n;
        }
    }
    return best;
}

// What the quoted fields tell. The delimiter can be '\0' although fields were found, when each one
// fills a whole line.
struct QuotePass {
    bool found_fields = false;
    char delimiter = '\0';
    char quotechar = '"';
    bool skipinitialspace = false;
    bool backslash_escape = false;
};

// Looks at each quote character once and counts the candidates touching the field it opens. A
// delimiter between two quoted fields counts twice: in "a","b" the comma is seen after the first
// field and again before the second.
QuotePass quoted_fields(std::string_view s, std::string_view candidates, const std::string& order) {
    auto is_candidate = [&](char c) { return candidates.find(c) != std::string_view::npos; };
    std::array<std::size_t, 256> delims{};
    std::array<std::size_t, 256> quotes{};
    QuotePass out;
    bool space_after_delim = false;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char q = s[i];
        if (q != '"' && q != '\'') {
            continue;
        }
        char open = '\0';
        bool spaced = false;
        if (i == 0 || is_line_end(s[i - 1])) {
            // a field at the start of a line
        } else if (is_candidate(s[i - 1])) {
            open = s[i - 1];
        } else if (s[i - 1] == ' ' && i >= 2 && is_candidate(s[i - 2])) {
            open = s[i - 2];
            spaced = true;
        } else {
            // A quote in the middle of a word, such as an apostrophe, opens nothing.
            continue;
        }
        // The closing quote on the same line; doubled or escaped quotes are content.
        std::size_t j = i + 1;
        bool escaped = false;
        bool closed = false;
        while (j < n && !is_line_end(s[j])) {
            // Only a backslash directly before the same quote character counts as an escape. Both
            // characters are stepped over, so the escaped quote cannot close the field.
            if (s[j] == '\\' && j + 1 < n && s[j + 1] == q) {
                escaped = true;
                j += 2;
                continue;
            }
            if (s[j] == q) {
                if (j + 1 < n && s[j + 1] == q) {
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            ++j;
        }
        if (!closed) {
            // The scan position has not moved, so an unclosed quote costs only itself and later
            // quotes on the line are still tried.
            continue;
        }
        const std::size_t k = j + 1;
        char close = '\0';
        if (k < n && !is_line_end(s[k])) {
            if (!is_candidate(s[k])) {
                continue;
            }
            close = s[k];
        }
        out.found_fields = true;
        ++quotes[static_cast<unsigned char>(q)];
        if (open != '\0') {
            ++delims[static_cast<unsigned char>(open)];
            space_after_delim = space_after_delim || spaced;
        }
        if (close != '\0') {
            ++delims[static_cast<unsigned char>(close)];
        }
        out.backslash_escape = out.backslash_escape || escaped;
        // Resumes after the closing quote, so quotes and candidates inside the field are not
        // counted.
        i = j;
    }
    if (out.found_fields) {
        // The double quote wins a tie.
        out.quotechar =
            quotes[static_cast<unsigned char>('\'')] > quotes[static_cast<unsigned char>('"')] ? '\'' : '"';
        out.delimiter = most_frequent(order, delims);
        out.skipinitialspace = space_after_delim;
    }
    return out;
}

// Gives views into `s`, valid only as long as its text. Lines of blanks or tabs alone are dropped,
// even when tab is a candidate.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    const std::size_t n = s.size();
    // The step to i == n closes a last line that has no line break; after a final break that line
    // is empty and is dropped.
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || is_line_end(s[i])) {
            const std::string_view line = s.substr(start, i - start);
            if (line.find_first_not_of(" \t") != std::string_view::npos) {
                lines.push_back(line);
            }
            if (i < n && s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    return lines;
}

// The count most lines share and how many lines share it; the larger count
// wins a tie.
std::pair<std::size_t, std::size_t> mode_of(std::vector<std::size_t> counts) {
    // Sorting turns equal counts into runs, visited from small to large; `>=` below then lets the
    // larger count win. Counts 2, 2, 3, 3 give {3, 2}.
    std::sort(counts.begin(), counts.end());
    std::size_t best = 0;
    std::size_t best_lines = 0;
    for (std::size_t i = 0; i < counts.size();) {
        std::size_t j = i;
        while (j < counts.size() && counts[j] == counts[i]) {
            ++j;
        }
        if (j - i >= best_lines) {
            best = counts[i];
            best_lines = j - i;
        }
        i = j;
    }
    return {best, best_lines};
}

// Counts raw occurrences, including those inside quotes. Each round takes all lines from the start
// up to `end`, not just the newest ten.
std::optional<char> consistent_delimiter(const std::vector<std::string_view>& lines,
                                         const std::string& order) {
    const std::size_t n = lines.size();
    if (n == 0) {
        return std::nullopt;
    }
    // Occurrences of each candidate on each line.
    std::vector<std::vector<std::size_t>> counts(order.size(), std::vector<std::size_t>(n, 0));
    for (std::size_t li = 0; li < n; ++li) {
        for (std::size_t ci = 0; ci < order.size(); ++ci) {
            counts[ci][li] =
                static_cast<std::size_t>(std::count(lines[li].begin(), lines[li].end(), order[ci]));
        }
    }
    constexpr std::size_t kChunk = 10;
    for (std::size_t end = std::min(kChunk, n);; end = std::min(end + kChunk, n)) {
        std::vector<std::pair<std::size_t, std::size_t>> modes;
        for (std::size_t ci = 0; ci < order.size(); ++ci) {
            modes.push_back(mode_of(std::vector<std::size_t>(counts[ci].begin(), counts[ci].begin() + end)));
        }
        // The threshold is the outer loop, so a steadier candidate beats a preferred one: a
        // semicolon agreeing on 10 of 10 lines wins at 100 before a comma on 9 of 10 could qualify
        // at 90. Below ten lines all must agree, since 8 of 9 gives 800 against 810.
        for (std::size_t percent = 100; percent >= 90; --percent) {
            // `order` is the preference order, so the first that qualifies wins.
            for (std::size_t ci = 0; ci < order.size(); ++ci) {
                const auto [mode, agreeing] = modes[ci];
                if (mode > 0 && agreeing * 100 >= percent * end) {
                    return order[ci];
                }
            }
        }
        if (end == n) {
            return std::nullopt;
        }
    }
}

// A delimiter ending the line has no blank after it and gives false, as does a line without the
// delimiter.
bool blanks_after_every_delimiter(std::string_view line, char delim) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == delim) {
            if (i + 1 >= line.size() || line[i + 1] != ' ') {
                return false;
            }
            ++count;
        }
    }
    return count > 0;
}

}  // namespace

std::optional<Dialect> sniff_dialect(std::string_view sample, std::string_view candidates,
                                     bool last_line_partial) {
    const std::string order = preference_order(candidates);
    if (order.empty()) {
        return std::nullopt;
    }
    const QuotePass quoted = quoted_fields(sample, candidates, order);
    Dialect d;
    d.quotechar = quoted.quotechar;
    d.doublequote = !quoted.backslash_escape;
    if (quoted.found_fields && quoted.delimiter != '\0') {
        d.delimiter = quoted.delimiter;
        d.skipinitialspace = quoted.skipinitialspace;
        return d;
    }
    std::vector<std::string_view> lines = split_lines(sample);
    // A sample ending in a line break has a complete last line, which is kept.
    if (last_line_partial && lines.size() > 1 && !sample.empty() && !is_line_end(sample.back())) {
        lines.pop_back();
    }
    const std::optional<char> delim = consistent_delimiter(lines, order);
    if (!delim) {
        return std::nullopt;
    }
    d.delimiter = *delim;
    // `lines` is not empty here, because consistent_delimiter returns nothing for no lines.
    d.skipinitialspace = blanks_after_every_delimiter(lines.front(), *delim);
    return d;
}

}  // namespace pravix::dataimport
