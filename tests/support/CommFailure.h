#pragma once

#include "link/TComm.h"

#include <QString>

#include <functional>

// The message of the serial component's failure in call, or an empty string when it did not fail.
inline QString Failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const comlink::ECommError& error) {
        return error.Message();
    }
    return {};
}
