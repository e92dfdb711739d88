#pragma once

#include <cstdint>

// Results of the driver layer: 0 success, or one of these.
constexpr int32_t kDrvErrManagerExists = -9364;
constexpr int32_t kDrvErrNoDevice = -9365;
constexpr int32_t kDrvErrUnknownDevice = -9366;
constexpr int32_t kDrvErrUnknownProperty = -9367;
constexpr int32_t kDrvErrNotAvailable = -9368;
