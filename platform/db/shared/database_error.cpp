/*
 * Stores the message as UTF-8, which message() decodes again from what().
 */
#include "platform/db/shared/database_error.h"

namespace db::shared {

EDatabaseError::EDatabaseError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

} // namespace db::shared
