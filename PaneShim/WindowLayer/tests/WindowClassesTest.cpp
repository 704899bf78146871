#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <cstring>
#include <string>

namespace {
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

WNDCLASS ClassNamed(const char* name) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = name;
    return wc;
}

std::string TextOf(HWND window, int size = 256) {
    std::string buffer(static_cast<std::size_t>(size), '\x7f');
    GetWindowText(window, buffer.data(), size);
    return buffer.c_str();
}
} // namespace

using WindowClassesTest = WindowCoreTest;

TEST_F(WindowClassesTest, RegistrationRefusesDuplicatesAndReusesTheLowestFreeAtom) {
    WNDCLASS a = ClassNamed("ClassA"), b = ClassNamed("ClassB"), c = ClassNamed("ClassC");
    const ATOM atomA = RegisterClass(&a);
    const ATOM atomB = RegisterClass(&b);
    ASSERT_NE(atomA, 0);
    EXPECT_EQ(atomB, atomA + 1);
    EXPECT_EQ(RegisterClass(&a), 0) << "a name is registered once";
    EXPECT_EQ(RegisterClass(nullptr), 0);
    const std::string longName(256, 'x');
    WNDCLASS tooLong = ClassNamed(longName.c_str());
    EXPECT_EQ(RegisterClass(&tooLong), 0) << "a name that does not fit the record is refused";

    EXPECT_EQ(UnregisterClass("ClassA"), atomA);
    EXPECT_EQ(UnregisterClass("ClassA"), 0);
    EXPECT_EQ(RegisterClass(&c), atomA) << "the freed atom is taken again";
    EXPECT_EQ((*RegisteredWindowClasses_ByAtom)[0], nullptr);
    EXPECT_STREQ((*RegisteredWindowClasses)["ClassC"]->wc.lpszClassName, "ClassC");
    EXPECT_NE(Twinview::PaneShimFindFactory("ClassC"), nullptr);
    UnregisterClass("ClassB");
    UnregisterClass("ClassC");
    EXPECT_EQ(Twinview::PaneShimFindFactory("ClassC"), nullptr);
}

TEST_F(WindowClassesTest, CreationMessagesComeInOrder) {
    int param = 42;
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW, 200, 100, &param);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(MessagesOf(top),
              (std::vector<UINT>{WM_CREATE, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE, WM_GETMINMAXINFO}));
    log.clear();
    void* seenParam = nullptr;
    handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_CREATE) {
            seenParam = reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams;
        }
        return std::nullopt;
    };
    HWND child = CreateWindowEx(0, kClass, "", WS_CHILD, 1, 2, 30, 40, top, reinterpret_cast<HMENU>(7),
                                nullptr, &param);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_CREATE, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(seenParam, &param);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_ID), 7);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), nullptr);
}

TEST_F(WindowClassesTest, CreationFailures) {
    HWND top = CreateTopLevel();
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowEx(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowEx(0, kClass, "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr)
        << "a child needs a parent";
    EXPECT_EQ(CreateWindowEx(0, "edit", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr), nullptr)
        << "standard control names match case-sensitively";
}

TEST_F(WindowClassesTest, ChildVisibilityFollowsWsVisible) {
    HWND top = CreateTopLevel();
    HWND shown = CreateChild(top, 1, 0, 0, 10, 10, WS_CHILD | WS_VISIBLE);
    HWND hidden = CreateChild(top, 2, 0, 0, 10, 10, WS_CHILD);
    EXPECT_FALSE(AsView(GetViewFromHWND(shown))->IsHidden());
    EXPECT_TRUE(AsView(GetViewFromHWND(hidden))->IsHidden());
}

TEST_F(WindowClassesTest, MinMaxAnswerAppliesOnlyWithBothCoordinates) {
    struct Case {
        POINT min, max;
        POINT expectMin, expectMax;
    };
    const Case cases[] = {
        {{300, 200}, {800, 600}, {300, 200}, {800, 600}},
        {{300, -1}, {-1, 600}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_GETMINMAXINFO) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                EXPECT_EQ(info->ptMinTrackSize.x, -1);
                EXPECT_EQ(info->ptMaxTrackSize.y, -1);
                info->ptMinTrackSize = c.min;
                info->ptMaxTrackSize = c.max;
                return 0;
            }
            return std::nullopt;
        };
        HWND top = CreateTopLevel();
        PlatformWindow* platform = AsOwnWindow(top)->cocoaWindow.window;
        EXPECT_EQ(platform->MinSize().x, c.expectMin.x);
        EXPECT_EQ(platform->MinSize().y, c.expectMin.y);
        EXPECT_EQ(platform->MaxSize().x, c.expectMax.x);
        EXPECT_EQ(platform->MaxSize().y, c.expectMax.y);
    }
}

TEST_F(WindowClassesTest, DestroyingTopLevelSendsDescendantsFirst) {
    HWND top = CreateTopLevel();
    HWND a = CreateChild(top, 1, 0, 0, 50, 50);
    HWND a1 = CreateChild(a, 11, 0, 0, 10, 10);
    HWND b = CreateChild(top, 2, 60, 0, 50, 50);
    for (HWND w : {top, a, a1, b}) {
        SetWindowLongPtr(w, GWLP_USERDATA, 99);
    }
    log.clear();
    EXPECT_EQ(DestroyWindow(top), 1);
    EXPECT_EQ(Filtered({WM_DESTROY}),
              (std::vector<std::pair<HWND, UINT>>{
                  {a1, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY}, {top, WM_DESTROY}}));
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_USERDATA), 0) << "a dead top-level no longer points at its object";
    EXPECT_FALSE(IsWindow(top));
    EXPECT_EQ(DestroyWindow(top), 0);
    ProcessRunLoopFor(0);
}

TEST_F(WindowClassesTest, DestroyingChildSendsItselfFirst) {
    HWND top = CreateTopLevel();
    HWND a = CreateChild(top, 1, 0, 0, 50, 50);
    HWND a1 = CreateChild(a, 11, 0, 0, 10, 10);
    HWND a2 = CreateChild(a, 12, 0, 0, 10, 10);
    HWND a11 = CreateChild(a1, 111, 0, 0, 5, 5);
    SetWindowLongPtr(a, GWLP_USERDATA, 5);
    log.clear();
    EXPECT_EQ(DestroyWindow(a), 1);
    EXPECT_EQ(Filtered({WM_DESTROY}),
              (std::vector<std::pair<HWND, UINT>>{
                  {a, WM_DESTROY}, {a1, WM_DESTROY}, {a11, WM_DESTROY}, {a2, WM_DESTROY}}));
    // The handle stays valid until the end of the run-loop pass.
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), 0);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_EQ(GetDlgItem(top, 1), nullptr);
    ProcessRunLoopFor(0);
    EXPECT_TRUE(IsWindow(top));
}

TEST_F(WindowClassesTest, DestroyingTheCaptureWindowClearsItSilently) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    SetCapture(child);
    log.clear();
    DestroyWindow(child);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(Filtered({WM_CAPTURECHANGED}).empty());
}

TEST_F(WindowClassesTest, ClosingATopLevelClearsACaptureInside) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    SetCapture(child);
    DestroyWindow(top);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowClassesTest, WindowLongs) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(SetWindowLongPtr(top, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(SetWindowLongPtr(top, GWLP_USERDATA, 5678), 1234);
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_USERDATA), 5678);
    EXPECT_EQ(GetWindowLong(top, GWL_STYLE), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(SetWindowLongPtr(top, GWL_STYLE, 0x10), static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(GetWindowLongPtr(top, GWL_STYLE), 0x10);
    EXPECT_EQ(SetWindowLongPtr(top, GWLP_ID, 77), 0) << "setting the id answers 0";
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_ID), 77);
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetWindowLongPtr(top, 8), 0);
    EXPECT_EQ(GetWindowLongPtr(nullptr, GWLP_USERDATA), 0);
    EXPECT_EQ(SetWindowLongPtr(nullptr, GWLP_USERDATA, 1), 0);
}

TEST_F(WindowClassesTest, EnumerationAndLookup) {
    HWND top = CreateTopLevel();
    HWND a = CreateChild(top, 1, 0, 0, 50, 50);
    HWND b = CreateChild(top, 2, 0, 0, 50, 50);
    HWND grandchild = CreateChild(a, 3, 0, 0, 5, 5);
    std::vector<HWND> seen;
    auto collect = [](HWND w, LPARAM p) -> int {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return 1;
    };
    EXPECT_EQ(EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&seen)), 1);
    EXPECT_EQ(seen, (std::vector<HWND>{a, b})) << "direct children only, in order";
    seen.clear();
    auto stopAtFirst = [](HWND w, LPARAM p) -> int {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return 0;
    };
    EXPECT_EQ(EnumChildWindows(top, stopAtFirst, reinterpret_cast<LPARAM>(&seen)), 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(EnumChildWindows(grandchild, collect, 0), 1) << "no children";
    EXPECT_EQ(EnumChildWindows(nullptr, collect, 0), 0);

    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgItem(top, 3), grandchild) << "found below a subview";
    EXPECT_EQ(GetDlgItem(top, 9), nullptr);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_FALSE(IsChild(b, grandchild));
    EXPECT_TRUE(IsWindowImmediateChildOf(a, top));
    EXPECT_FALSE(IsWindowImmediateChildOf(grandchild, top));

    static std::vector<HWND> roots;
    roots.clear();
    EnumerateRoots([](HWND w) { roots.push_back(w); });
    EXPECT_NE(std::find(roots.begin(), roots.end(), top), roots.end());
}

TEST_F(WindowClassesTest, WindowTextAndClassName) {
    HWND top = CreateTopLevel();
    HWND child = CreateChild(top, 1, 0, 0, 10, 10);
    EXPECT_EQ(TextOf(top), "Top");
    EXPECT_EQ(SendMessage(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Hello world")), 1);
    EXPECT_EQ(TextOf(child), "Hello world");
    EXPECT_EQ(TextOf(child, 6), "Hello") << "size-1 characters, terminated";
    SendMessage(top, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Title"));
    EXPECT_EQ(AsOwnWindow(top)->cocoaWindow.window->Title(), "Title");

    char name[64] = "untouched";
    EXPECT_EQ(GetClassName(child, name, sizeof name), 0);
    EXPECT_STREQ(name, kClass);
    std::strcpy(name, "untouched");
    GetClassName(GetViewFromHWND(child), name, sizeof name);
    EXPECT_STREQ(name, kClass) << "a native view answers for its window";
    HWND edit = CreateWindowEx(0, "EDIT", "typed", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(5),
                               nullptr, nullptr);
    GetClassName(edit, name, sizeof name);
    EXPECT_STREQ(name, "edit");
}

TEST_F(WindowClassesTest, ForeignHandlesGoToTheOutsideLibrary) {
    HWND top = CreateTopLevel();
    HWND edit = CreateWindowEx(0, "EDIT", "typed", WS_CHILD | WS_VISIBLE, 5, 6, 70, 20, top,
                               reinterpret_cast<HMENU>(9), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(AsOwnWindow(edit), nullptr);
    EXPECT_EQ(TextOf(edit), "typed");
    EXPECT_EQ(GetDlgItem(top, 9), edit);
    EXPECT_EQ(GetDlgCtrlID(edit), 9);
    EXPECT_EQ(GetParent(edit), top) << "a view's parent is its superview's window";
    SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("changed"));
    EXPECT_EQ(TextOf(edit), "changed");
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_EQ(client.right, 70);
    EXPECT_EQ(client.bottom, 20);
    HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(10),
                                nullptr, nullptr);
    EXPECT_EQ(GetDlgItem(top, 10), combo);
    EXPECT_EQ(DestroyWindow(edit), 1);
    EXPECT_EQ(GetDlgItem(top, 9), nullptr);
}

TEST_F(WindowClassesTest, ViewFactoryMakesChildWindowsForDialogs) {
    PaneShimViewFactory* factory = Twinview::PaneShimFindFactory(kClass);
    ASSERT_NE(factory, nullptr);
    ViewBase* view = factory->CreateViewForClass(1, 2, 30, 40, 0, 0);
    ASSERT_NE(view, nullptr);
    WindowImplO* window = AsOwnWindow(GetHWNDFromView(view));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isChild);
    EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_CREATE, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
    // The outside library places it in its dialog.
    HWND top = CreateTopLevel();
    AsView(GetViewFromHWND(top))->AddSubview(view);
    view->Release();
    EXPECT_EQ(GetParent(window), top);
}

TEST_F(WindowClassesTest, ReparentingMovesChildrenAndTopLevels) {
    HWND first = CreateTopLevel();
    HWND second = CreateTopLevel();
    HWND child = CreateChild(first, 1, 10, 10, 20, 20);
    EXPECT_EQ(SetParent(child, second), GetViewFromHWND(second));
    EXPECT_EQ(GetParent(child), second);
    EXPECT_EQ(GetDlgItem(first, 1), nullptr);

    // A top-level becomes a child: its platform window goes away quietly.
    HWND floating = CreateTopLevel();
    SendMessage(floating, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Floating"));
    SetCapture(floating);
    log.clear();
    SetParent(floating, second);
    EXPECT_EQ(GetParent(floating), second);
    EXPECT_TRUE(AsOwnWindow(floating)->isChild);
    EXPECT_EQ(AsOwnWindow(floating)->cocoaWindow.window, nullptr);
    EXPECT_EQ(TextOf(floating), "Floating") << "the title becomes the child's text";
    EXPECT_EQ(MessagesOf(floating), (std::vector<UINT>{WM_CAPTURECHANGED}))
        << "the capture is released; no WM_DESTROY";
    EXPECT_EQ(GetCapture(), nullptr);

    // And back to a top-level of its own.
    log.clear();
    EXPECT_EQ(SetParent(floating, nullptr), nullptr);
    EXPECT_EQ(GetParent(floating), nullptr);
    EXPECT_FALSE(AsOwnWindow(floating)->isChild);
    ASSERT_NE(AsOwnWindow(floating)->cocoaWindow.window, nullptr);
    EXPECT_EQ(AsOwnWindow(floating)->cocoaWindow.window->Title(), "Floating");
    EXPECT_TRUE(AsOwnWindow(floating)->cocoaWindow.window->IsVisible());
    const std::vector<UINT> messages = MessagesOf(floating);
    EXPECT_NE(std::find(messages.begin(), messages.end(), WM_GETMINMAXINFO), messages.end());
    EXPECT_EQ(std::find(messages.begin(), messages.end(), WM_DESTROY), messages.end());
    topLevels.push_back(floating);
    ProcessRunLoopFor(0);
}

TEST_F(WindowClassesTest, UserCloseAsksTheProcedure) {
    HWND keep = CreateTopLevel();
    handler = [&](HWND w, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (w == keep && message == WM_CLOSE) {
            return 0; // refuses
        }
        return std::nullopt;
    };
    AsOwnWindow(keep)->cocoaWindow.window->PerformClose();
    EXPECT_TRUE(IsWindow(keep));
    HWND closes = CreateTopLevel();
    log.clear();
    AsOwnWindow(closes)->cocoaWindow.window->PerformClose();
    EXPECT_EQ(MessagesOf(closes), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(closes));
    ProcessRunLoopFor(0);
}
