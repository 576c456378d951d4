/*
 * Builds the engine's error, storing its message as UTF-8 text.
 */
#include "platform/db/database_error.h"

namespace db {

EDatabaseError::EDatabaseError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

} // namespace db
