#pragma once

#include <exception>

namespace app {

/// The silent failure: it ends the handler that raises it, and the failure display shows
/// nothing for it.
class SilentAbort final : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace app
