#pragma once

// One entry point of the client library as the table holds it, on Windows: the client's own
// function pointer. The Windows programs never set the C runtime's locale, which stays "C", so
// a call needs nothing around it.

namespace db {

/// The entry point's function pointer itself.
template <typename Pointer>
using ClientEntry = Pointer;

}  // namespace db
