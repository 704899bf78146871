// Costs of dialogs made from templates: building the largest template's
// controls, and opening a dialog with its first drawing pass (offscreen).

#include <benchmark/benchmark.h>

#include "PaneShim/WindowLayer/BackendOffscreen.h"
#include "PaneShim/WindowLayer/ControlMessages.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/ResourceDialogs.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <glib.h>

namespace {
// As large as the studio's largest templates: 160 controls of every kind.
void LargestTemplate(HWND window, int) {
    ResourcesFacade* facade = Twinview::TheResourcesFacade();
    const auto scale = static_cast<float>(facade->GetDialogScale() * facade->GetDialogWidthFactor());
    facade->SetControlCreationParams(window, false, false, scale, scale, 0, 0);
    for (int row = 0; row < 40; ++row) {
        const int y = 4 + row * 14;
        facade->CreateLabel(-1, "Parameter", -1, 4, y, 50, 10, 0);
        facade->CreateEditField(1000 + row, 58, y, 50, 12, WS_TABSTOP);
        facade->CreateControl("", 2000 + row, row % 2 ? "msctls_trackbar32" : "SysListView32", 0, 112, y, 80,
                              12, 0);
        facade->CreateButton(0, "On", 3000 + row, 196, y, 30, 12, BS_AUTOCHECKBOX);
    }
    facade->CreateButton(1, "OK", IDOK, 150, 570, 40, 14, 0);
}

DialogResourceRecord record{9000, "Largest", static_cast<int>(WS_CAPTION), LargestTemplate, 400,
                            1000, nullptr};

INT_PTR QuietProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

void Register() {
    static bool done = false;
    if (!done) {
        SetMainRunLoop(g_main_context_default());
        record.next = Twinview::TheResourcesFacade()->GetDialogResourceChain();
        Twinview::TheResourcesFacade()->RegisterDialogResource(&record);
        done = true;
    }
}

void BM_BuildLargestTemplate(benchmark::State& state) {
    Register();
    for (auto _ : state) {
        HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(9000), nullptr, QuietProc, 0);
        if (!dialog || AsView(dialog)->Subviews().size() != 161) {
            state.SkipWithError("the template was not built");
            break;
        }
        DestroyWindow(dialog);
        ProcessRunLoopFor(0);
    }
}
BENCHMARK(BM_BuildLargestTemplate)->Unit(benchmark::kMicrosecond);

void BM_OpenAndPaintDialog(benchmark::State& state) {
    Register();
    for (auto _ : state) {
        HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(9000), nullptr, QuietProc, 0);
        benchmark::DoNotOptimize(RenderWindow(dialog));
        DestroyWindow(dialog);
        ProcessRunLoopFor(0);
    }
}
BENCHMARK(BM_OpenAndPaintDialog)->Unit(benchmark::kMillisecond);
} // namespace
