// Where the song model and the time base record their undo steps.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/Undo/Undo.h"

namespace AutomationDisplay {

void OnBeginEnvDisplayInfoEdit(std::int64_t) {
    auto* properties = Quendra::engine::GetEngineProperties();
    if (CUndo* undo = properties ? properties->GetUndoManager() : nullptr) {
        undo->modifica_doc("Automation lanes", nullptr, true, AnalyticsObject(), true);
    }
}

} // namespace AutomationDisplay
