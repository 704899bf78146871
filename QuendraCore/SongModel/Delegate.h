#pragma once

// The multicast delegate lives in the framework base, where the song model
// and the DSP library's settings records both reach it.
#include "Bedrock/FrameworkBase/Delegate.h"
