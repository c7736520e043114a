// Nothing may leave an export but its result: a failure inside (memory) answers 0.
#pragma once

#include <exception>

namespace pavo::setuputils {

template <typename F>
int guardedExport(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace pavo::setuputils
