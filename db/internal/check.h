#pragma once

// Internal to the database layer: turning a failed client call into the database error.
#include "client_api.h"

#include <string_view>

namespace db {

/// Throws DatabaseError, composed from the status vector, when a client call returned a
/// status above 0. dottedName is the component that made the call, or empty.
void check(const ClientApi& api, ISC_STATUS result, const ISC_STATUS* status,
           std::string_view dottedName);

}  // namespace db
