/*
 * Defines the log category that the key hold's sources share.
 */
#include "platform/keyorder/logging.h"

namespace keyorder {

Q_LOGGING_CATEGORY(lcKeys, "project1.keys", QtWarningMsg)

} // namespace keyorder
