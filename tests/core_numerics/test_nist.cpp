// NIST StRD nonlinear regression: parameters and standard errors against the
// certified values, by log relative error (digits of agreement).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include "core/text/number_text.hpp"

#include "core/numerics/least_squares.hpp"
#include "strd_models.hpp"
#include "strd_reader.hpp"

namespace pravix::numerics {
namespace {

using test::StrdProblem;

double lre(double estimate, double certified) {
    if (!std::isfinite(estimate)) {
        return 0.0;
    }
    if (estimate == certified) {
        return 11.0;
    }
    const double err =
        certified != 0.0 ? std::abs(estimate - certified) / std::abs(certified) : std::abs(estimate);
    return std::clamp(-std::log10(err), 0.0, 11.0);
}

struct Outcome {
    bool ok = false;
    double param_lre = 0.0;
    double se_lre = 0.0;
    std::string error;
};

Outcome run(const StrdProblem& p, const ModelFunction& f, bool trf, const std::vector<double>& start) {
    Outcome o;
    const CurveFitData data{p.x, p.y, {}};
    try {
        LeastSquaresResult r;
        if (trf) {
            const std::vector<double> lo(start.size(), -std::numeric_limits<double>::infinity());
            const std::vector<double> hi(start.size(), std::numeric_limits<double>::infinity());
            r = trust_region_reflective(f, data, start, lo, hi, false);
        } else {
            r = levenberg_marquardt(f, data, start, false);
        }
        o.ok = true;
        o.param_lre = 11.0;
        o.se_lre = 11.0;
        for (std::size_t j = 0; j < start.size(); ++j) {
            o.param_lre = std::min(o.param_lre, lre(r.params[static_cast<Eigen::Index>(j)], p.certified[j]));
            const double se =
                std::sqrt(r.covariance(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)));
            o.se_lre = std::min(o.se_lre, lre(se, p.certified_se[j]));
        }
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    return o;
}

const char* const kProblems[] = {
    "Misra1a", "Chwirut2", "Chwirut1", "Lanczos3", "Gauss1", "Gauss2",   "DanWood", "Misra1b",  "Kirby2",
    "Hahn1",   "MGH17",    "Lanczos1", "Lanczos2", "Gauss3", "Misra1c",  "Misra1d", "Roszman1", "ENSO",
    "MGH09",   "Thurber",  "BoxBOD",   "Rat42",    "MGH10",  "Eckerle4", "Rat43",   "Bennett5"};

// From Start 1 MINPACK's lmdif with default tolerances does not converge on
// these; everywhere else the solvers must get there too.
const std::set<std::string> kHardFromStart1 = {"MGH09", "MGH10", "MGH17", "BoxBOD", "Bennett5"};

// Lanczos1's certified residual sum of squares is 1.4e-25: its residuals are
// at the rounding level of a double evaluation of the model, which bounds the
// digits of its standard errors (the parameters still get 10).
double se_target(const std::string& name) {
    return name == "Lanczos1" ? 2.5 : 4.0;
}

TEST(NistStrd, EveryProblemFromBothStartsWithBothSolvers) {
    std::string table = "problem   | LM start 1 | LM start 2 | TRF start 1 | TRF start 2   (LRE: par se)\n";
    for (const char* name : kProblems) {
        StrdProblem p;
        ASSERT_TRUE(test::read_strd(std::string(PRAVIX_TEST_DATA_DIR) + "/strd/" + name + ".dat", p)) << name;
        const ModelFunction& f = test::strd_models().at(name);
        Outcome res[2][2];
        for (int method = 0; method < 2; ++method) {
            res[method][0] = run(p, f, method == 1, p.start1);
            res[method][1] = run(p, f, method == 1, p.start2);
        }
        std::string row = name;
        row.resize(10, ' ');
        for (auto& m : res) {
            for (auto& o : m) {
                row += "| " + num::fixed(o.ok ? o.param_lre : -1.0, 1) + " " +
                       num::fixed(o.ok ? o.se_lre : -1.0, 1) + " ";
            }
        }
        table += row + "\n";
        for (int method = 0; method < 2; ++method) {
            const char* solver = method == 0 ? "LM" : "TRF";
            const Outcome& s2 = res[method][1];
            EXPECT_TRUE(s2.ok) << name << " " << solver << " start 2: " << s2.error;
            EXPECT_GE(s2.param_lre, 6.8) << name << " " << solver << " start 2";
            EXPECT_GE(s2.se_lre, se_target(name)) << name << " " << solver << " start 2";
            if (kHardFromStart1.count(name) == 0) {
                const Outcome& s1 = res[method][0];
                EXPECT_TRUE(s1.ok) << name << " " << solver << " start 1: " << s1.error;
                EXPECT_GE(s1.param_lre, 6.5) << name << " " << solver << " start 1";
                EXPECT_GE(s1.se_lre, se_target(name)) << name << " " << solver << " start 1";
            }
        }
    }
    std::fputs(table.c_str(), stdout);
}

// A box around Start 2 and the certified values, 10 % wider on each side:
// the optimum lies inside, the iterates have to respect the bounds on the way.
TEST(NistStrd, TrustRegionInsideABoxReachesTheCertifiedValues) {
    for (const char* name : kProblems) {
        // Bennett5 creeps along a bound and needs about 2600 evaluations.
        if (std::string(name) == "Bennett5") {
            continue;
        }
        StrdProblem p;
        ASSERT_TRUE(test::read_strd(std::string(PRAVIX_TEST_DATA_DIR) + "/strd/" + name + ".dat", p)) << name;
        std::vector<double> lo, hi;
        for (std::size_t j = 0; j < p.certified.size(); ++j) {
            const double s = p.start2[j];
            const double c = p.certified[j];
            lo.push_back(std::min(s, c) - 0.1 * std::abs(c));
            hi.push_back(std::max(s, c) + 0.1 * std::abs(c));
        }
        const CurveFitData data{p.x, p.y, {}};
        const auto r = trust_region_reflective(test::strd_models().at(name), data, p.start2, lo, hi, false);
        for (std::size_t j = 0; j < p.certified.size(); ++j) {
            const double v = r.params[static_cast<Eigen::Index>(j)];
            EXPECT_GE(v, lo[j]) << name;
            EXPECT_LE(v, hi[j]) << name;
            EXPECT_GE(lre(v, p.certified[j]), 6.0) << name << " b" << j + 1;
        }
    }
}

}  // namespace
}  // namespace pravix::numerics
