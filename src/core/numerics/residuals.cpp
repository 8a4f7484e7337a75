#include "core/numerics/residuals.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text/number_text.hpp"

namespace pravix::numerics::detail {

namespace {
constexpr double kEps = std::numeric_limits<double>::epsilon();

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

void WeightedResiduals::central_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    jac.resize(n, m + 1);
    jac.col(m) = f0;
    work_.resize(n);
    Eigen::VectorXd q = p;
    const double rel = std::cbrt(kEps);
    const auto pspan = [&] { return std::span<const double>(q.data(), static_cast<std::size_t>(m)); };
    for (Eigen::Index j = 0; j < m; ++j) {
        double* col = jac.col(j).data();
        double* w = work_.data();
        for (double size : {std::abs(p[j]), 1.0}) {
            const double h = rel * (size != 0.0 ? size : 1.0);
            const bool room_up = p[j] + h <= upper[j];
            const bool room_down = p[j] - h >= lower[j];
            if (room_up && room_down) {
                q[j] = p[j] + h;
                const double hu = q[j] - p[j];
                evaluate(pspan(), col);
                q[j] = p[j] - h;
                const double hd = p[j] - q[j];
                evaluate(pspan(), w);
                const double inv = 1.0 / (hu + hd);
                for (Eigen::Index i = 0; i < n; ++i) {
                    col[i] = (col[i] - w[i]) * inv;
                }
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
