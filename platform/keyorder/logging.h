#pragma once

#include <QLoggingCategory>

namespace keyorder {

// project1.keys: a warning when a hold ends by its bound; debug lines (off by default) for each
// marker and each button that waits.
Q_DECLARE_LOGGING_CATEGORY(lcKeys)

} // namespace keyorder
