#include "QuendraCore/Undo/UndoHooks.h"

#include "Bedrock/FrameworkBase/DateTime.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

namespace Quendra::UndoHooks {

Hooks& Get() {
    static Hooks hooks;
    return hooks;
}

std::int64_t Now() {
    auto& now = Get().now;
    return now ? now() : CorvaneNative::Utility::DateTime::Now().Ticks();
}

void ReportError(QuendraException& error, int kind) {
    if (Get().reportError) {
        Get().reportError(error, kind);
    }
}

void Log(int level, const std::string& line) {
    if (Get().log) {
        Get().log(level, line);
    }
}

std::string Localized(int id, const char* fallback) {
    auto* facade = engine::GetRefactoringFacade();
    std::string text = facade ? facade->GetResourceString(id) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

} // namespace Quendra::UndoHooks
