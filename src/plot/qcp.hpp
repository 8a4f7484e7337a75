#pragma once
// The one include of QCustomPlot. Its header uses the Qt keywords that our
// build switches off, so they are mapped to the Q_ forms around it.

#ifdef signals
#error "qcp.hpp expects QT_NO_KEYWORDS"
#endif

#define signals Q_SIGNALS
#define slots Q_SLOTS
#define foreach Q_FOREACH
#define emit Q_EMIT
#include <qcustomplot.h>
#undef signals
#undef slots
#undef foreach
#undef emit
