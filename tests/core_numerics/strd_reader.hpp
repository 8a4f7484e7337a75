/*
 * Parses one StRD text file into a StrdProblem. read_strd goes through the file once, line by
 * line: up to the second "Data:" line it collects starting values, certified values and the
 * residual sum of squares, after it only observations. split_words cuts a line at whitespace and
 * number converts one word, giving NaN instead of an error when the word does not parse.
 */
#pragma once
// Reader for the NIST StRD nonlinear regression files (one predictor).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/number_text.hpp"

namespace pravix::test {

struct StrdProblem {
    std::string name;
    std::vector<double> start1, start2, certified, certified_se;
    std::vector<double> x, y;
    double certified_rss = 0.0;
};

inline std::vector<std::string> split_words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

inline double number(const std::string& w) {
    auto v = num::parse_double(w);
    return v ? *v : 0.0 / 0.0;
}

// Returns false when the file cannot be read or has no data.
inline bool read_strd(const std::string& path, StrdProblem& p) {
    // Rows are appended to the vectors in p, so p has to come in empty; a reused problem would mix
    // two data sets.
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    bool in_data = false;
    int data_headers = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto w = split_words(line);
        if (in_data) {
            if (w.size() == 2) {
                // The response is the first column of the file and the predictor the second, hence
                // y before x.
                p.y.push_back(number(w[0]));
                p.x.push_back(number(w[1]));
            }
            continue;
        }
        if (!w.empty() && w[0] == "Data:") {
            // The second "Data:" line heads the columns.
            if (++data_headers == 2) {
                in_data = true;
            }
            continue;
        }
        // Layout of a parameter row: name, "=", start 1, start 2, certified value, standard error.
        // Other header lines fail this test and are skipped.
        if (w.size() == 6 && w[0].size() >= 2 && w[0][0] == 'b' && w[1] == "=") {
            p.start1.push_back(number(w[2]));
            p.start2.push_back(number(w[3]));
            p.certified.push_back(number(w[4]));
            p.certified_se.push_back(number(w[5]));
        }
        if (line.find("Residual Sum of Squares:") != std::string::npos && !w.empty()) {
            p.certified_rss = number(w.back());
        }
    }
    return !p.x.empty() && !p.certified.empty();
}

}  // namespace pravix::test
