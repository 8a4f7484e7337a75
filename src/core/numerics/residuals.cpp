#include "core/numerics/residuals.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "core/formula/fast_math.hpp"  // PRAVIX_VECTOR_SET_COPIES
#include "core/formula/warnings.hpp"
#include "core/numerics/least_squares_steps.hpp"
#include "core/numerics/parallel_chunks.hpp"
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

namespace {

// Long buffers are backed by huge pages where the system allows it: their
// first writes, from several threads at once, then take a few page faults
// instead of thousands that contend for the page tables.
template <class Vec>
void resize_buffer(Vec& v, Eigen::Index rows, Eigen::Index cols) {
    if (v.rows() == rows && v.cols() == cols) {
        return;
    }
    v.resize(rows, cols);
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    if (static_cast<std::size_t>(rows) >= kParallelRows) {
        const auto at = reinterpret_cast<std::uintptr_t>(v.data());
        const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end =
            (at + static_cast<std::uintptr_t>(v.size()) * sizeof(double)) & ~(kHuge - 1);
        if (end > begin) {
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
#endif
}

}  // namespace

void for_row_chunks_impl(std::size_t n, const std::function<void(std::size_t, std::size_t, std::size_t)>& f) {
    // A failure (an allocation) stays on its thread and is raised here, the
    // one of the lowest chunk, as on one thread.
    numerics::parallel_chunks_throwing(row_chunks(n), [&](std::size_t c) {
        const std::size_t first = c * kChunkRows;
        f(c, first, std::min(kChunkRows, n - first));
    });
}

bool by_columns(std::size_t n, std::size_t m) {
    return m > 1 && n >= kColumnRows && row_chunks(n) == 1 && numerics::threads_for_next_split() > 1;
}

void for_columns(std::size_t count, const std::function<void(std::size_t)>& work) {
    formula::WarningCapture* outer = formula::detail::active_capture();
    if (outer == nullptr) {
        numerics::parallel_chunks_throwing(count, work);
        return;
    }
    // Each call collects its own warnings on the thread it runs on.
    std::vector<std::vector<std::pair<std::string, std::size_t>>> caught(count);
    std::vector<unsigned char> failed(count, 0);
    const auto merge = [&] {
        for (std::size_t c = 0; c < count; ++c) {
            for (const auto& [message, times] : caught[c]) {
                for (std::size_t k = 0; k < times; ++k) {
                    outer->add(message);
                }
            }
            if (failed[c] != 0) {
                break;
            }
        }
    };
    try {
        numerics::parallel_chunks_throwing(count, [&](std::size_t c) {
            formula::WarningCapture capture;
            try {
                work(c);
            } catch (...) {
                caught[c] = capture.entries();
                failed[c] = 1;
                throw;
            }
            caught[c] = capture.entries();
        });
    } catch (...) {
        merge();
        throw;
    }
    merge();
}

double sum_of_squares(const Eigen::VectorXd& v) {
    const auto n = static_cast<std::size_t>(v.size());
    if (row_chunks(n) == 1) {
        return v.squaredNorm();
    }
    return sum_over_row_chunks(n, [&](std::size_t first, std::size_t len) {
        return v.segment(static_cast<Eigen::Index>(first), static_cast<Eigen::Index>(len)).squaredNorm();
    });
}

Eigen::VectorXd transposed_product(const Eigen::MatrixXd& J, Eigen::Index m, const Eigen::VectorXd& f) {
    const auto n = static_cast<std::size_t>(J.rows());
    const std::size_t chunks = row_chunks(n);
    if (chunks == 1) {
        return J.leftCols(m).transpose() * f;
    }
    Eigen::MatrixXd partial(m, static_cast<Eigen::Index>(chunks));
    for_row_chunks(n, [&](std::size_t c, std::size_t first, std::size_t len) {
        const auto f0 = static_cast<Eigen::Index>(first);
        const auto l = static_cast<Eigen::Index>(len);
        partial.col(static_cast<Eigen::Index>(c)).noalias() =
            J.block(f0, 0, l, m).transpose() * f.segment(f0, l);
    });
    Eigen::VectorXd sum = Eigen::VectorXd::Zero(m);
    for (Eigen::Index c = 0; c < partial.cols(); ++c) {
        sum += partial.col(c);
    }
    return sum;
}

// Weighting, then a sum that turns NaN when any value is not finite (inf *
// 0 is NaN), a block at a time while the block is in cache. Eigen sums in
// independent lanes; a single running sum would be a chain of dependent
// additions.
bool WeightedResiduals::weigh(double* r, std::size_t first, std::size_t len) const {
    constexpr std::size_t kBlock = 512;
    const double* y = data_.y.data();
    const double* w = inv_sigma_.empty() ? nullptr : inv_sigma_.data();
    double probe = 0.0;
    for (std::size_t off = first; off < first + len; off += kBlock) {
        const auto bl = static_cast<Eigen::Index>(std::min(kBlock, first + len - off));
        Eigen::Map<Eigen::ArrayXd> rb(r + off, bl);
        const Eigen::Map<const Eigen::ArrayXd> yb(y + off, bl);
        if (w == nullptr) {
            rb = yb - rb;
        } else {
            rb = (yb - rb) * Eigen::Map<const Eigen::ArrayXd>(w + off, bl);
        }
        probe += (rb * 0.0).sum();
    }
    return probe == 0.0;
}

bool WeightedResiduals::model_by_chunks() {
    return formula::detail::active_capture() == nullptr;
}

template <class After>
bool WeightedResiduals::evaluate_then(std::span<const double> p, double* r, const After& after) {
    const std::size_t n = data_.y.size();
    ++evaluations_;
    const std::size_t chunks = row_chunks(n);
    if (chunks == 1) {
        model_(data_.x, p, std::span<double>(r, n));
        const bool finite = weigh(r, 0, n);
        after(std::size_t{0}, std::size_t{0}, n);
        return finite;
    }
    const bool by_chunks = model_by_chunks();
    if (!by_chunks) {
        model_(data_.x, p, std::span<double>(r, n));
    }
    std::vector<unsigned char> finite(chunks, 0);
    for_row_chunks(n, [&](std::size_t c, std::size_t first, std::size_t len) {
        if (by_chunks) {
            model_(data_.x.subspan(first, len), p, std::span<double>(r + first, len));
        }
        finite[c] = weigh(r, first, len) ? 1 : 0;
        after(c, first, len);
    });
    return std::all_of(finite.begin(), finite.end(), [](unsigned char f) { return f != 0; });
}

bool WeightedResiduals::evaluate(std::span<const double> p, double* r) {
    return evaluate_then(p, r, [](std::size_t, std::size_t, std::size_t) {});
}

bool WeightedResiduals::evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r) {
    resize_buffer(r, size(), 1);
    return evaluate(std::span<const double>(p.data(), static_cast<std::size_t>(p.size())), r.data());
}

bool WeightedResiduals::evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& r, Sums& sums) {
    resize_buffer(r, size(), 1);
    const auto n = static_cast<std::size_t>(size());
    const std::span<const double> ps(p.data(), static_cast<std::size_t>(p.size()));
    if (row_chunks(n) == 1) {
        if (!evaluate(ps, r.data())) {
            return false;
        }
        sums.squares = sum_of_squares(r);
        sums.cost = cost(r);
        return true;
    }
    // The sums each chunk adds to, formed while the chunk is in cache: in
    // the order and with the roundings of sum_of_squares() and cost().
    block_sums_.resize((n + static_cast<std::size_t>(kCostBlock) - 1) / static_cast<std::size_t>(kCostBlock));
    chunk_squares_.resize(row_chunks(n));
    const bool finite = evaluate_then(ps, r.data(), [&](std::size_t c, std::size_t first, std::size_t len) {
        chunk_squares_[c] =
            r.segment(static_cast<Eigen::Index>(first), static_cast<Eigen::Index>(len)).squaredNorm();
        for (auto off = static_cast<Eigen::Index>(first); off < static_cast<Eigen::Index>(first + len);
             off += kCostBlock) {
            block_sums_[static_cast<std::size_t>(off / kCostBlock)] =
                r.segment(off, std::min(kCostBlock, static_cast<Eigen::Index>(first + len) - off))
                    .squaredNorm();
        }
    });
    if (!finite) {
        return false;
    }
    sums.squares = 0.0;
    for (const double v : chunk_squares_) {
        sums.squares += v;
    }
    sums.cost = cost_from_blocks(block_sums_);
    return true;
}

namespace {

// Columns [0, m) of rows [first, first + len) of jac (column-major, leading
// dimension ld) negated and multiplied by w (when given) in place; true when
// every value is finite (a sum of v * 0 is then 0, else NaN).
[[gnu::always_inline]] inline bool weigh_derivatives_body(double* jac, std::size_t ld, std::size_t first,
                                                          std::size_t len, std::size_t m, const double* w) {
    double probe = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        double* col = jac + j * ld + first;
        double lanes[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        std::size_t i = 0;
        if (w == nullptr) {
            for (; i + 8 <= len; i += 8) {
                for (std::size_t l = 0; l < 8; ++l) {
                    col[i + l] = -col[i + l];
                    lanes[l] += col[i + l] * 0.0;
                }
            }
            for (; i < len; ++i) {
                col[i] = -col[i];
                probe += col[i] * 0.0;
            }
        } else {
            const double* wr = w + first;
            for (; i + 8 <= len; i += 8) {
                for (std::size_t l = 0; l < 8; ++l) {
                    col[i + l] = -col[i + l] * wr[i + l];
                    lanes[l] += col[i + l] * 0.0;
                }
            }
            for (; i < len; ++i) {
                col[i] = -col[i] * wr[i];
                probe += col[i] * 0.0;
            }
        }
        for (const double v : lanes) {
            probe += v;
        }
    }
    return probe == 0.0;
}

PRAVIX_VECTOR_SET_COPIES(bool, weigh_derivatives,
                         (double* jac, std::size_t ld, std::size_t first, std::size_t len, std::size_t m,
                          const double* w),
                         (jac, ld, first, len, m, w))

bool all_zero(const double* v, Eigen::Index n) {
    for (Eigen::Index i = 0; i < n; ++i) {
        if (v[i] != 0.0) {
            return false;
        }
    }
    return true;
}
}  // namespace

bool WeightedResiduals::exact_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                       Eigen::MatrixXd& jac, Eigen::MatrixXd* raug) {
    if (!jacobian_) {
        return false;
    }
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    const auto un = static_cast<std::size_t>(n);
    resize_buffer(jac, n, m + 1);
    ++evaluations_;
    const std::span<const double> ps(p.data(), static_cast<std::size_t>(m));
    const auto ld = static_cast<std::size_t>(jac.outerStride());
    const double* w = inv_sigma_.empty() ? nullptr : inv_sigma_.data();
    // By parts of rows (each value is that of its own point): weighed and
    // checked while in cache.
    const std::size_t parts = un >= kColumnRows ? un / kFactorRows : 1;
    std::vector<unsigned char> finite(parts, 0);
    // The chunks of tall_r's mid-size factor are these parts.
    const bool fused = raug != nullptr && un >= kColumnRows && row_chunks(un) == 1;
    const Eigen::Index k = m + 1;
    Eigen::MatrixXd stacked(fused ? static_cast<Eigen::Index>(parts) * k : 0, k);
    // The derivatives' own arithmetic must not leave flags for the next
    // model call on this thread to report.
    std::fexcept_t flags{};
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    const auto weigh_derivatives = formula::detail::vector_set_copy(weigh_derivatives_copies);
    numerics::parallel_chunks_throwing(parts, [&](std::size_t c) {
        const std::size_t first = c * kFactorRows;
        const std::size_t len = c + 1 == parts ? un - first : kFactorRows;
        jacobian_(data_.x.subspan(first, len), ps, jac.data() + first, ld);
        const auto a = static_cast<Eigen::Index>(first);
        const auto l = static_cast<Eigen::Index>(len);
        finite[c] = weigh_derivatives(jac.data(), ld, first, len, static_cast<std::size_t>(m), w) ? 1 : 0;
        jac.col(m).segment(a, l) = f0.segment(a, l);
        if (fused && finite[c] != 0) {
            stacked.middleRows(static_cast<Eigen::Index>(c) * k, k) = wide_rows_r(jac, a, l);
        }
    });
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    if (!std::all_of(finite.begin(), finite.end(), [](unsigned char f) { return f != 0; })) {
        return false;
    }
    if (raug != nullptr) {
        *raug = fused ? rows_r(stacked, 0, stacked.rows()) : tall_r(jac);
    }
    return true;
}

void WeightedResiduals::forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac) {
    if (!exact_jacobian(p, f0, jac)) {
        difference_jacobian(p, f0, lower, upper, jac);
    }
}

void WeightedResiduals::difference_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                            const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                            Eigen::MatrixXd& jac) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    resize_buffer(jac, n, m + 1);
    double* fcol = jac.col(m).data();
    const auto column = [&](std::size_t c) {
        const auto j = static_cast<Eigen::Index>(c);
        forward_column(j, p, f0, lower, upper, jac.col(j).data(), j == 0 ? fcol : nullptr);
    };
    if (by_columns(static_cast<std::size_t>(n), static_cast<std::size_t>(m))) {
        for_columns(static_cast<std::size_t>(m), column);
        return;
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(m); ++c) {
        column(c);
    }
}

// The step is relative to the parameter; when it is below what the model
// resolves (a column of exact zeros for a parameter below 1 in size) the
// column is redone with the absolute step.
void WeightedResiduals::forward_column(Eigen::Index j, const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                       const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                       double* col, double* fcol) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    Eigen::VectorXd q = p;
    const double rel = std::sqrt(kEps);
    for (double size : {std::abs(p[j]), 1.0}) {
        double h = rel * (size != 0.0 ? size : 1.0);
        if (p[j] + h > upper[j] && p[j] - h >= lower[j]) {
            h = -h;
        }
        q[j] = p[j] + h;
        const double dh = q[j] - p[j];
        // A product with 1/dh: one rounding more than the quotient, far
        // below the difference's own error, and a division per value less.
        const double inv = 1.0 / dh;
        // The quotient chunk by chunk as the weighted values come; the
        // first column's pass also copies f0 into the last one.
        evaluate_then(std::span<const double>(q.data(), static_cast<std::size_t>(m)), col,
                      [&](std::size_t, std::size_t first, std::size_t len) {
                          const auto a = static_cast<Eigen::Index>(first);
                          const auto b = a + static_cast<Eigen::Index>(len);
                          for (Eigen::Index i = a; i < b; ++i) {
                              col[i] = (col[i] - f0[i]) * inv;
                          }
                          if (fcol != nullptr) {
                              std::copy(f0.data() + a, f0.data() + b, fcol + a);
                          }
                      });
        q[j] = p[j];
        if (size >= 1.0 || !all_zero(col, n)) {
            break;
        }
    }
}

void WeightedResiduals::forward_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac, Eigen::MatrixXd& raug) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    const auto un = static_cast<std::size_t>(n);
    if (exact_jacobian(p, f0, jac, &raug)) {
        return;
    }
    if (row_chunks(un) == 1) {
        difference_jacobian(p, f0, lower, upper, jac);
        raug = tall_r(jac);
        return;
    }
    resize_buffer(jac, n, m + 1);
    double* fcol = jac.col(m).data();
    Eigen::VectorXd q = p;
    const double rel = std::sqrt(kEps);
    const auto step = [&](Eigen::Index j, double size) {
        double h = rel * (size != 0.0 ? size : 1.0);
        if (p[j] + h > upper[j] && p[j] - h >= lower[j]) {
            h = -h;
        }
        return h;
    };
    // The steps of all columns, as forward_jacobian takes them first; the
    // model values for all of them, on each chunk or on all rows at once.
    std::vector<double> inv(static_cast<std::size_t>(m));
    Eigen::MatrixXd steps = p.replicate(1, m);  // column j: p with p_j stepped
    for (Eigen::Index j = 0; j < m; ++j) {
        steps(j, j) = p[j] + step(j, std::abs(p[j]));
        inv[static_cast<std::size_t>(j)] = 1.0 / (steps(j, j) - p[j]);
        ++evaluations_;
    }
    const auto stepped = [&](Eigen::Index j) {
        return std::span<const double>(steps.col(j).data(), static_cast<std::size_t>(m));
    };
    const bool by_chunks = model_by_chunks();
    for (Eigen::Index j = 0; j < m && !by_chunks; ++j) {
        model_(data_.x, stepped(j), std::span<double>(jac.col(j).data(), un));
    }
    const Eigen::Index k = m + 1;
    Eigen::MatrixXd stacked(static_cast<Eigen::Index>(row_chunks(un)) * k, k);
    for_row_chunks(un, [&](std::size_t c, std::size_t first, std::size_t len) {
        const auto a = static_cast<Eigen::Index>(first);
        const auto b = a + static_cast<Eigen::Index>(len);
        for (Eigen::Index j = 0; j < m; ++j) {
            double* col = jac.col(j).data();
            if (by_chunks) {
                model_(data_.x.subspan(first, len), stepped(j), std::span<double>(col + first, len));
            }
            const double inv_j = inv[static_cast<std::size_t>(j)];
            weigh(col, first, len);
            for (Eigen::Index i = a; i < b; ++i) {
                col[i] = (col[i] - f0[i]) * inv_j;
            }
        }
        std::copy(f0.data() + a, f0.data() + b, fcol + a);
        stacked.middleRows(static_cast<Eigen::Index>(c) * k, k) = rows_r(jac, a, b - a);
    });
    // A column of zeros for a parameter below 1 in size is redone with the
    // absolute step, as forward_jacobian does; the factor then follows anew.
    bool redone = false;
    for (Eigen::Index j = 0; j < m; ++j) {
        double* col = jac.col(j).data();
        if (std::abs(p[j]) >= 1.0 || !all_zero(col, n)) {
            continue;
        }
        q[j] = p[j] + step(j, 1.0);
        const double inv_j = 1.0 / (q[j] - p[j]);
        evaluate_then(std::span<const double>(q.data(), static_cast<std::size_t>(m)), col,
                      [&](std::size_t, std::size_t first, std::size_t len) {
                          const auto a = static_cast<Eigen::Index>(first);
                          const auto b = a + static_cast<Eigen::Index>(len);
                          for (Eigen::Index i = a; i < b; ++i) {
                              col[i] = (col[i] - f0[i]) * inv_j;
                          }
                      });
        q[j] = p[j];
        redone = true;
    }
    raug = redone ? tall_r(jac) : rows_r(stacked, 0, stacked.rows());
}

double WeightedResiduals::rounding_scale(const Eigen::VectorXd& r) const {
    return std::sqrt(
        sum_over_row_chunks(static_cast<std::size_t>(size()), [&](std::size_t first, std::size_t len) {
            double acc = 0.0;
            for (std::size_t k = first; k < first + len; ++k) {
                const double yw = inv_sigma_.empty() ? data_.y[k] : data_.y[k] * inv_sigma_[k];
                const double t = std::abs(yw) + std::abs(yw - r[static_cast<Eigen::Index>(k)]);
                acc += t * t;
            }
            return acc;
        }));
}

double WeightedResiduals::cost_from_blocks(const std::vector<double>& sums) {
    double sum = 0.0;
    double carry = 0.0;
    for (const double b : sums) {
        const double t = sum + b;
        carry += std::abs(sum) >= std::abs(b) ? (sum - t) + b : (b - t) + sum;
        sum = t;
    }
    return 0.5 * (sum + carry);
}

double WeightedResiduals::cost(const Eigen::VectorXd& r) const {
    // Eigen's sum within a block, the blocks added with Neumaier's
    // compensation: the rounding no longer grows with n. The block sums of
    // long vectors are formed by chunks; the order of the additions, and so
    // the result, stays the same.
    static_assert(kChunkRows % kCostBlock == 0);
    const auto n = static_cast<std::size_t>(r.size());
    std::vector<double> sums((n + static_cast<std::size_t>(kCostBlock) - 1) /
                             static_cast<std::size_t>(kCostBlock));
    for_row_chunks(n, [&](std::size_t, std::size_t first, std::size_t len) {
        const auto last = static_cast<Eigen::Index>(first + len);
        for (auto off = static_cast<Eigen::Index>(first); off < last; off += kCostBlock) {
            sums[static_cast<std::size_t>(off / kCostBlock)] =
                r.segment(off, std::min(kCostBlock, last - off)).squaredNorm();
        }
    });
    return cost_from_blocks(sums);
}

double WeightedResiduals::cost_noise(const Eigen::VectorXd& r) const {
    const double acc =
        sum_over_row_chunks(static_cast<std::size_t>(size()), [&](std::size_t first, std::size_t len) {
            double part = 0.0;
            for (std::size_t k = first; k < first + len; ++k) {
                const double yw = inv_sigma_.empty() ? data_.y[k] : data_.y[k] * inv_sigma_[k];
                const double ri = r[static_cast<Eigen::Index>(k)];
                const double t = ri * (std::abs(yw) + std::abs(yw - ri));
                part += t * t;
            }
            return part;
        });
    return 4.0 * kEps * (std::sqrt(acc) + cost(r));
}

namespace {

// |v| and |a - b| of n values: Eigen's norms below kParallelRows, else by
// chunks added in order.
double norm_of(const double* v, std::size_t n) {
    if (row_chunks(n) == 1) {
        return Eigen::Map<const Eigen::VectorXd>(v, static_cast<Eigen::Index>(n)).norm();
    }
    return std::sqrt(sum_over_row_chunks(n, [&](std::size_t first, std::size_t len) {
        return Eigen::Map<const Eigen::VectorXd>(v + first, static_cast<Eigen::Index>(len)).squaredNorm();
    }));
}

double distance(const double* a, const double* b, std::size_t n) {
    using Map = Eigen::Map<const Eigen::VectorXd>;
    const auto len_of = [](std::size_t len) { return static_cast<Eigen::Index>(len); };
    if (row_chunks(n) == 1) {
        return (Map(a, len_of(n)) - Map(b, len_of(n))).norm();
    }
    return std::sqrt(sum_over_row_chunks(n, [&](std::size_t first, std::size_t len) {
        return (Map(a + first, len_of(len)) - Map(b + first, len_of(len))).squaredNorm();
    }));
}

// to[i] = from[i] for n values.
void copy_rows(const double* from, double* to, std::size_t n) {
    for_row_chunks(n, [&](std::size_t, std::size_t first, std::size_t len) {
        std::copy(from + first, from + first + len, to + first);
    });
}

}  // namespace

void WeightedResiduals::central_jacobian(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                         const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                         Eigen::MatrixXd& jac, std::vector<double>& linear_steps,
                                         Eigen::MatrixXd* raug) {
    linear_steps.resize(static_cast<std::size_t>(p.size()), 0.0);
    if (exact_jacobian(p, f0, jac, raug)) {
        return;
    }
    central_differences(p, f0, lower, upper, jac, linear_steps);
    if (raug != nullptr) {
        *raug = tall_r(jac);
    }
}

void WeightedResiduals::central_differences(const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                            const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                            Eigen::MatrixXd& jac, std::vector<double>& linear_steps) {
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    const auto un = static_cast<std::size_t>(n);
    resize_buffer(jac, n, m + 1);
    double* fcol = jac.col(m).data();
    for_row_chunks(un, [&](std::size_t, std::size_t first, std::size_t len) {
        std::copy(f0.data() + first, f0.data() + first + len, fcol + first);
    });
    const double scale_norm = rounding_scale(f0);
    if (by_columns(un, static_cast<std::size_t>(m))) {
        // A work column of its own for each parameter; the rare second one
        // is made where it is needed.
        resize_buffer(column_work_, n, m);
        for_columns(static_cast<std::size_t>(m), [&](std::size_t c) {
            const auto j = static_cast<Eigen::Index>(c);
            Eigen::VectorXd w2;
            central_column(j, p, f0, lower, upper, scale_norm, jac.col(j).data(), column_work_.col(j).data(),
                           w2, linear_steps[c]);
        });
        return;
    }
    resize_buffer(work_, n, 1);
    for (Eigen::Index j = 0; j < m; ++j) {
        central_column(j, p, f0, lower, upper, scale_norm, jac.col(j).data(), work_.data(), work2_,
                       linear_steps[static_cast<std::size_t>(j)]);
    }
}

void WeightedResiduals::central_column(Eigen::Index j, const Eigen::VectorXd& p, const Eigen::VectorXd& f0,
                                       const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                                       double scale_norm, double* col, double* w, Eigen::VectorXd& w2,
                                       double& linear) {
    // Rounding that the difference tests allow, in ulps of the values.
    constexpr double kRounding = 16.0 * kEps;
    const Eigen::Index m = p.size();
    const Eigen::Index n = size();
    const auto un = static_cast<std::size_t>(n);
    Eigen::VectorXd q = p;
    const double rel = std::cbrt(kEps);
    const auto pspan = [&] { return std::span<const double>(q.data(), static_cast<std::size_t>(m)); };
    const auto rows = [](std::size_t first, std::size_t len) {
        return std::pair{static_cast<Eigen::Index>(first), static_cast<Eigen::Index>(first + len)};
    };
    // One call at p + s; the column becomes the forward quotient.
    const auto one_sided = [&](double s, double* out) {
        q[j] = p[j] + s;
        const double d = q[j] - p[j];
        const double inv = 1.0 / d;
        const bool finite = evaluate_then(pspan(), out, [&](std::size_t, std::size_t first, std::size_t len) {
            const auto [a, b] = rows(first, len);
            for (Eigen::Index i = a; i < b; ++i) {
                out[i] = (out[i] - f0[i]) * inv;
            }
        });
        q[j] = p[j];
        return finite;
    };
    const auto fits = [&](double s) { return p[j] + s <= upper[j] && p[j] + s >= lower[j]; };
    // Calls at p +- s into `up` and `down`, then after(chunk, first, len,
    // 1 / (the step between them)) on each chunk as `down` is filled.
    const auto pair = [&](double s, double* up, double* down, const auto& after) {
        q[j] = p[j] + s;
        const double hu = q[j] - p[j];
        evaluate(pspan(), up);
        q[j] = p[j] - s;
        const double hd = p[j] - q[j];
        const double inv = 1.0 / (hu + hd);
        evaluate_then(pspan(), down,
                      [&](std::size_t c, std::size_t first, std::size_t len) { after(c, first, len, inv); });
        q[j] = p[j];
    };
    std::vector<double> partial(row_chunks(un));
    std::vector<double> squares(partial.size());  // of the column, by chunks, when it is central
    if (linear != 0.0 && fits(linear) && one_sided(linear, col)) {
        return;
    }
    linear = 0.0;
    double h = 0.0;
    double curvature = kInf;  // |f(p+h) + f(p-h) - 2 f(p)|, central steps only
    bool central_squares = false;
    for (double size : {std::abs(p[j]), 1.0}) {
        h = rel * (size != 0.0 ? size : 1.0);
        const bool room_up = p[j] + h <= upper[j];
        const bool room_down = p[j] - h >= lower[j];
        if (room_up && room_down) {
            pair(h, col, w, [&](std::size_t c, std::size_t first, std::size_t len, double inv) {
                const auto [a, b] = rows(first, len);
                double second = 0.0;
                for (Eigen::Index i = a; i < b; ++i) {
                    const double t = col[i] + w[i] - 2.0 * f0[i];
                    second += t * t;
                    col[i] = (col[i] - w[i]) * inv;
                }
                partial[c] = second;
                if (partial.size() > 1) {
                    squares[c] = Eigen::Map<const Eigen::VectorXd>(col + a, b - a).squaredNorm();
                }
            });
            central_squares = true;
            double second = 0.0;
            for (const double v : partial) {
                second += v;
            }
            curvature = std::sqrt(second);
        } else {
            central_squares = false;
            // One-sided second-order difference away from the bound.
            const double s = room_up ? h : -h;
            const bool room2 = room_up ? p[j] + 2.0 * h <= upper[j] : p[j] - 2.0 * h >= lower[j];
            q[j] = p[j] + s;
            const double d1 = q[j] - p[j];
            if (room2) {
                evaluate(pspan(), col);
                q[j] = p[j] + 2.0 * s;
                evaluate_then(pspan(), w, [&](std::size_t, std::size_t first, std::size_t len) {
                    const auto [a, b] = rows(first, len);
                    for (Eigen::Index i = a; i < b; ++i) {
                        col[i] = (4.0 * col[i] - 3.0 * f0[i] - w[i]) / (2.0 * d1);
                    }
                });
            } else {
                evaluate_then(pspan(), col, [&](std::size_t, std::size_t first, std::size_t len) {
                    const auto [a, b] = rows(first, len);
                    for (Eigen::Index i = a; i < b; ++i) {
                        col[i] = (col[i] - f0[i]) / d1;
                    }
                });
            }
        }
        q[j] = p[j];
        if (size >= 1.0 || !all_zero(col, n)) {
            break;
        }
    }
    double slope = 0.0;
    if (central_squares && squares.size() > 1) {
        for (const double v : squares) {
            slope += v;
        }
        slope = std::sqrt(slope);
    } else {
        slope = norm_of(col, un);
    }
    if (!std::isfinite(curvature) || !(slope > 0.0) || !std::isfinite(slope)) {
        return;
    }
    // What the central quotient may be off by from rounding alone.
    const double rounding = kRounding * scale_norm / h;
    // The central pair at the step that balances rounding against
    // truncation for a model bending over the length `bend`; kept when
    // it differs from the short one by no more than the two errors
    // expected, the short one's rounding and the long one's truncation
    // (a value that is not finite makes the difference so).
    const auto balanced = [&](double bend) {
        const double best = std::cbrt(3.0 * kEps * scale_norm * bend * bend / slope);
        if (!(best > 8.0 * h) || !std::isfinite(best) || !fits(best) || !fits(-best)) {
            return;
        }
        resize_buffer(w2, n, 1);  // only this rare path needs a second buffer
        double* v = w2.data();
        pair(best, w, v, [&](std::size_t, std::size_t first, std::size_t len, double inv) {
            const auto [a, b] = rows(first, len);
            for (Eigen::Index i = a; i < b; ++i) {
                w[i] = (w[i] - v[i]) * inv;
            }
        });
        const double expected = rounding + slope * (best / bend) * (best / bend) / 6.0;
        if (distance(w, col, un) <= 8.0 * expected) {
            copy_rows(w, col, un);
        }
    };
    if (curvature > kRounding * scale_norm) {
        // Curved over +-h. Worth another pair only when the step from
        // the parameter's size is far too short for the values.
        balanced(slope * h * h / curvature);
        return;
    }
    // Linear within rounding over +-h: try the long step. It is kept
    // when its quotient agrees with the central one within the latter's
    // rounding, which no curvature over the long step would leave.
    const double s = 0.25 * scale_norm / slope;
    if (!std::isfinite(s) || !(s > 16.0 * h)) {
        return;
    }
    const double step = fits(s) ? s : (fits(-s) ? -s : 0.0);
    if (step == 0.0 || !one_sided(step, w)) {
        return;
    }
    if (distance(w, col, un) <= rounding) {
        copy_rows(w, col, un);
        linear = step;
        return;
    }
    // Curved between the two: a step halfway between them on a log
    // scale measures the bend, or is itself linear enough.
    const double mid = std::copysign(std::sqrt(h * s), step);
    if (!one_sided(mid, w)) {
        return;
    }
    const double gap = distance(w, col, un);
    if (gap <= rounding) {
        copy_rows(w, col, un);
    } else {
        balanced(slope * std::abs(mid) / (2.0 * gap));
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
