#pragma once
// The paint-engine type of the PGF writer, so text drawing can hand LaTeX
// the source of math text instead of outlines.

#include <QPaintEngine>

namespace pravix::plot {

inline constexpr QPaintEngine::Type kPgfEngineType = static_cast<QPaintEngine::Type>(QPaintEngine::User + 17);

}  // namespace pravix::plot
