#include "core/numerics/residuals.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text/number_text.hpp"

namespace pravix::numerics::detail {

namespace {
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

WeightedResiduals::WeightedResiduals(const ModelFunction& model, const CurveFitData& data)
    : model_(model), data_(data) {
    if (!data.sigma.empty()) {
        inv_sigma_.resize(data.sigma.size());
        for (std::size_t i = 0; i < data.sigma.size(); ++i) {
            inv_sigma_[i] = 1.0 / data.sigma[i];
        }
    }
}

bool WeightedResiduals::evaluate(std::span<const double> p, double* r) {
    const std::size_t n = data_.y.size();
    ++evaluations_;
    model_(data_.x, p, std::span<double>(r, n));
    // Weighting, then a sum that turns NaN when any value is not finite
    // (inf * 0 is NaN), a block at a time while the block is in cache. Eigen
    // sums in independent lanes; a single running sum would be a chain of
    // dependent additions.
    constexpr std::size_t kBlock = 512;
    const double* y = data_.y.data();
    const double* w = inv_sigma_.empty() ? nullptr : inv_sigma_.data();
    double probe = 0.0;
    for (std::size_t off = 0; off < n; off += kBlock) {
        const auto len = static_cast<Eigen::Index>(std::min(kBlock, n - off));
        Eigen::Map<Eigen::ArrayXd> rb(r + off, len);
        const Eigen::Map<const Eigen::ArrayXd> yb(y + off, len);
        if (w == nullptr) {
            rb = yb - rb;
        } else {
            rb = (yb - rb) * Eigen::Map<const Eigen::ArrayXd>(w + off, len);
        }
        probe += (rb * 0.0).sum();
    }
    return probe == 0.0;
}

bool WeightedResiduals::evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r) {
    r.resize(size());
    return evaluate(std::span<const double>(p.data(), static_cast<std::size_t>(p.size())), r.data());
}

namespace {
bool all_zero(const double* v, Eigen::Index n) {
    for (Eigen::Index i = 0; i < n; ++i) {
        if (v[i] != 0.0) {
            return false;
        }
    }
    return true;
}
}  // namespace

// The step is relative to the parameter; when it is below what the model
// resolves (a column of exact zeros for a parameter below 1 in size) the
// column is redone with the absolute step.
void WeightedResiduals::forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    jac.resize(n, m + 1);
    jac.col(m) = f0;
    Eigen::VectorXd q = p;
    const double rel = std::sqrt(kEps);
    for (Eigen::Index j = 0; j < m; ++j) {
        double* col = jac.col(j).data();
        for (double size : {std::abs(p[j]), 1.0}) {
            double h = rel * (size != 0.0 ? size : 1.0);
            if (p[j] + h > upper[j] && p[j] - h >= lower[j]) {
                h = -h;
            }
            q[j] = p[j] + h;
            const double dh = q[j] - p[j];
            evaluate(std::span<const double>(q.data(), static_cast<std::size_t>(m)), col);
            // A product with 1/dh: one rounding more than the quotient, far
            // below the difference's own error, and a division per value less.
            const double inv = 1.0 / dh;
            for (Eigen::Index i = 0; i < n; ++i) {
                col[i] = (col[i] - f0[i]) * inv;
            }
            q[j] = p[j];
            if (size >= 1.0 || !all_zero(col, n)) {
                break;
            }
        }
    }
}

double WeightedResiduals::rounding_scale(const Eigen::VectorXd& r) const {
    const Eigen::Index n = size();
    double acc = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double yw = inv_sigma_.empty() ? data_.y[k] : data_.y[k] * inv_sigma_[k];
        const double t = std::abs(yw) + std::abs(yw - r[i]);
        acc += t * t;
    }
    return std::sqrt(acc);
}

double WeightedResiduals::cost(const Eigen::VectorXd& r) const {
    // Eigen's sum within a block, the blocks added with Neumaier's
    // compensation: the rounding no longer grows with n.
    constexpr Eigen::Index kBlock = 256;
    double sum = 0.0;
    double carry = 0.0;
    for (Eigen::Index off = 0; off < r.size(); off += kBlock) {
        const double b = r.segment(off, std::min(kBlock, r.size() - off)).squaredNorm();
        const double t = sum + b;
        carry += std::abs(sum) >= std::abs(b) ? (sum - t) + b : (b - t) + sum;
        sum = t;
    }
    return 0.5 * (sum + carry);
}

double WeightedResiduals::cost_noise(const Eigen::VectorXd& r) const {
    const Eigen::Index n = size();
    double acc = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double yw = inv_sigma_.empty() ? data_.y[k] : data_.y[k] * inv_sigma_[k];
        const double t = r[i] * (std::abs(yw) + std::abs(yw - r[i]));
        acc += t * t;
    }
    return 4.0 * kEps * (std::sqrt(acc) + cost(r));
}

void WeightedResiduals::central_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac, std::vector<double>& linear_steps) {
    // Rounding that the difference tests allow, in ulps of the values.
    constexpr double kRounding = 16.0 * kEps;
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    jac.resize(n, m + 1);
    jac.col(m) = f0;
    work_.resize(n);
    linear_steps.resize(static_cast<std::size_t>(m), 0.0);
    const double scale_norm = rounding_scale(f0);
    Eigen::VectorXd q = p;
    const double rel = std::cbrt(kEps);
    const auto pspan = [&] { return std::span<const double>(q.data(), static_cast<std::size_t>(m)); };
    // One call at p + s; the column becomes the forward quotient.
    const auto one_sided = [&](Eigen::Index j, double s, double* out) {
        q[j] = p[j] + s;
        const double d = q[j] - p[j];
        const bool finite = evaluate(pspan(), out);
        q[j] = p[j];
        const double inv = 1.0 / d;
        for (Eigen::Index i = 0; i < n; ++i) {
            out[i] = (out[i] - f0[i]) * inv;
        }
        return finite;
    };
    const auto fits = [&](Eigen::Index j, double s) { return p[j] + s <= upper[j] && p[j] + s >= lower[j]; };
    // Calls at p +- s into `up` and `down`; returns 1 / (the step between them).
    const auto pair = [&](Eigen::Index j, double s, double* up, double* down) {
        q[j] = p[j] + s;
        const double hu = q[j] - p[j];
        evaluate(pspan(), up);
        q[j] = p[j] - s;
        const double hd = p[j] - q[j];
        evaluate(pspan(), down);
        q[j] = p[j];
        return 1.0 / (hu + hd);
    };
    for (Eigen::Index j = 0; j < m; ++j) {
        double* col = jac.col(j).data();
        double* w = work_.data();
        double& linear = linear_steps[static_cast<std::size_t>(j)];
        if (linear != 0.0 && fits(j, linear) && one_sided(j, linear, col)) {
            continue;
        }
        linear = 0.0;
        double h = 0.0;
        double curvature = kInf;  // |f(p+h) + f(p-h) - 2 f(p)|, central steps only
        for (double size : {std::abs(p[j]), 1.0}) {
            h = rel * (size != 0.0 ? size : 1.0);
            const bool room_up = p[j] + h <= upper[j];
            const bool room_down = p[j] - h >= lower[j];
            if (room_up && room_down) {
                const double inv = pair(j, h, col, w);
                double second = 0.0;
                for (Eigen::Index i = 0; i < n; ++i) {
                    const double t = col[i] + w[i] - 2.0 * f0[i];
                    second += t * t;
                    col[i] = (col[i] - w[i]) * inv;
                }
                curvature = std::sqrt(second);
            } else {
                // One-sided second-order difference away from the bound.
                const double s = room_up ? h : -h;
                const bool room2 = room_up ? p[j] + 2.0 * h <= upper[j] : p[j] - 2.0 * h >= lower[j];
                q[j] = p[j] + s;
                const double d1 = q[j] - p[j];
                evaluate(pspan(), col);
                if (room2) {
                    q[j] = p[j] + 2.0 * s;
                    evaluate(pspan(), w);
                    for (Eigen::Index i = 0; i < n; ++i) {
                        col[i] = (4.0 * col[i] - 3.0 * f0[i] - w[i]) / (2.0 * d1);
                    }
                } else {
                    for (Eigen::Index i = 0; i < n; ++i) {
                        col[i] = (col[i] - f0[i]) / d1;
                    }
                }
            }
            q[j] = p[j];
            if (size >= 1.0 || !all_zero(col, n)) {
                break;
            }
        }
        Eigen::Map<Eigen::VectorXd> central(col, n);
        const double slope = central.norm();
        if (!std::isfinite(curvature) || !(slope > 0.0) || !std::isfinite(slope)) {
            continue;
        }
        // What the central quotient may be off by from rounding alone.
        const double rounding = kRounding * scale_norm / h;
        const Eigen::Map<Eigen::VectorXd> other(w, n);
        // The central pair at the step that balances rounding against
        // truncation for a model bending over the length `bend`; kept when
        // it differs from the short one by no more than the two errors
        // expected, the short one's rounding and the long one's truncation.
        const auto balanced = [&](double bend) {
            const double best = std::cbrt(3.0 * kEps * scale_norm * bend * bend / slope);
            if (!(best > 8.0 * h) || !std::isfinite(best) || !fits(j, best) || !fits(j, -best)) {
                return;
            }
            work2_.resize(n);  // only this rare path needs a second buffer
            double* v = work2_.data();
            const double inv = pair(j, best, w, v);
            for (Eigen::Index i = 0; i < n; ++i) {
                w[i] = (w[i] - v[i]) * inv;
            }
            const double expected = rounding + slope * (best / bend) * (best / bend) / 6.0;
            if (other.allFinite() && (other - central).norm() <= 8.0 * expected) {
                central = other;
            }
        };
        if (curvature > kRounding * scale_norm) {
            // Curved over +-h. Worth another pair only when the step from
            // the parameter's size is far too short for the values.
            balanced(slope * h * h / curvature);
            continue;
        }
        // Linear within rounding over +-h: try the long step. It is kept
        // when its quotient agrees with the central one within the latter's
        // rounding, which no curvature over the long step would leave.
        const double s = 0.25 * scale_norm / slope;
        if (!std::isfinite(s) || !(s > 16.0 * h)) {
            continue;
        }
        const double step = fits(j, s) ? s : (fits(j, -s) ? -s : 0.0);
        if (step == 0.0 || !one_sided(j, step, w)) {
            continue;
        }
        if ((other - central).norm() <= rounding) {
            central = other;
            linear = step;
            continue;
        }
        // Curved between the two: a step halfway between them on a log
        // scale measures the bend, or is itself linear enough.
        const double mid = std::copysign(std::sqrt(h * s), step);
        if (!one_sided(j, mid, w)) {
            continue;
        }
        const double gap = (other - central).norm();
        if (gap <= rounding) {
            central = other;
        } else {
            balanced(slope * std::abs(mid) / (2.0 * gap));
        }
    }
}

void check_fit_input(const CurveFitData& data, std::span<const double> p0) {
    if (data.x.size() != data.y.size()) {
        throw ValueError("x and y must have the same length");
    }
    if (!data.sigma.empty() && data.sigma.size() != data.y.size()) {
        throw ValueError("sigma must have the same length as y");
    }
    if (p0.empty()) {
        throw ValueError("at least one parameter is needed");
    }
    if (data.y.size() < p0.size()) {
        throw ValueError(
            "Improper input: func input vector length N=" + num::repr(static_cast<std::int64_t>(p0.size())) +
            " must not exceed func output vector length M=" +
            num::repr(static_cast<std::int64_t>(data.y.size())));
    }
    for (double v : p0) {
        if (!std::isfinite(v)) {
            throw ValueError("start values must be finite");
        }
    }
}

void throw_not_found(const std::string& reason) {
    throw RuntimeError("Optimal parameters not found: " + reason);
}

}  // namespace pravix::numerics::detail
