#pragma once

// The time base's class-wide events (time format changed, envelope lanes
// changed) are the system's multicast delegates.

#include "Bedrock/FrameworkBase/Delegate.h"

namespace Quendra::TimeBase {

template <typename... Args>
using Notification = Vov::Delegate<Args...>;

} // namespace Quendra::TimeBase
