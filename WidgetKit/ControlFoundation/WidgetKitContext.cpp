#include "WidgetKit/ControlFoundation/WidgetKitContext.h"

#include "PaneShim/WindowLayer/Twinview.h"

namespace Quendra {

namespace Controls {

WidgetKitContext* WidgetKitContext::Instance() {
    static WidgetKitContext* const context = new WidgetKitContext();
    return context;
}

Environment* WidgetKitContext::GetEnvironment() {
    return Instance()->environment_;
}

void WidgetKitContext::SetEnvironment(Environment* environment) {
    environment_ = environment;
    TwinviewGetGraphicsItemPath = &DoGetGraphicsItemPath;
}

} // namespace Controls

std::string DoGetGraphicsItemPath(std::string name) {
    // A lookup before the host registered finds nothing rather than crashing.
    Environment* environment = Controls::WidgetKitContext::GetEnvironment();
    return environment ? environment->GetGraphicsItemPath(std::move(name)) : std::string();
}

Modules* Modules::GetImpl() {
    static Modules* const modules = new ModulesImplWidgetKit();
    return modules;
}

} // namespace Quendra
