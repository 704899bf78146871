#include "Bedrock/FrameworkBase/QuendraException.h"

// Lives in a shared library of its own, so the tests see an exception cross a
// library boundary as it does between the engine and the application.
extern "C" void BedrockTestThrowAcrossLibraries(const char* message) {
    throw QuendraException(message);
}
