#pragma once
// The engine's error, as code above the engine names it: the one its table reader reports too.

#include "platform/db/shared/database_error.h"

namespace db {

using shared::EDatabaseError;

} // namespace db
