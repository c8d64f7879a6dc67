// A value shared between commands and background work, guarded by its own mutex.
// No code path holds two of these locks at once.
#pragma once

#include <memory>
#include <mutex>

namespace tovali {

template <typename T>
struct Guarded {
    std::mutex mutex;
    T value{};
};

template <typename T>
using Shared = std::shared_ptr<Guarded<T>>;

template <typename T>
Shared<T> make_shared_guarded() {
    return std::make_shared<Guarded<T>>();
}

}  // namespace tovali
