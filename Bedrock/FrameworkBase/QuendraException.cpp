#include "Bedrock/FrameworkBase/QuendraException.h"

#include <sstream>

void QuendraException::KeyFunction() {
    std::ostringstream text;
    text << "This function is never called, acts as 'key function' to allow exporting typeinfo to make "
            "cross library exceptions work";
}
