#include "PaneShim/WindowLayer/DragDrop.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/Window.h"
#include "PaneShim/WindowLayer/WindowImpl.h"
#include "PaneShim/WindowLayer/WindowServices.h"

#include <glib.h>

#include <cmath>
#include <cstring>

std::vector<std::string> ClipboardFormats;
int PaneShimFileNamesClipFormat = -1;
std::function<void()> onDragEnded;

namespace {
constexpr const char* kFilenamesFormat = "QuendraClipboardTypeFilenames";
constexpr unsigned kCopy = 1, kLink = 2, kGeneric = 4;
// The source's allowed operations: always generic.
constexpr unsigned kSourceMask = kGeneric;

std::vector<std::string> filePathDragging;
bool draggingObject = false;
std::shared_ptr<IDataObject> draggedObject;
WindowImpl* hwndDragFrom = nullptr;
int dragType = 0;
int registerdDragType = -1;
std::vector<std::vector<char>> draggingBytes;
std::string dragString = "EFX";
std::map<WindowImpl*, std::function<void(bool)>> listeners;
// The pasteboard type each window with a drop target accepts.
std::map<WindowImplO*, std::string> acceptedTypes;

// The running session: the destination under the pointer, and the drag's data.
struct Session {
    bool running = false;
    ViewBase* source = nullptr;  // retained while running
    WindowImplO* over = nullptr; // retained while over it
    Pasteboard pasteboard;
};
Session session;
ViewBase* pressView = nullptr; // not retained: compared only
double pressX = 0, pressY = 0;

void Notify(bool on) {
    const auto copy = listeners;
    for (const auto& [window, listener] : copy) {
        if (listener) {
            listener(on);
        }
    }
}

std::string TypeOfFormat(int format) {
    if (format < 0 || format >= static_cast<int>(ClipboardFormats.size())) {
        return {};
    }
    return ClipboardFormats[format] == kFilenamesFormat ? kPasteboardFilenamesType : ClipboardFormats[format];
}

POINTL ScreenPoint(ViewBase* view, double x, double y) {
    const FrameRect screen = ViewScreenRect(view);
    return POINTL{static_cast<LONG>(std::trunc(screen.x + x)), static_cast<LONG>(std::trunc(screen.y + y))};
}

// The window with a drop target accepting the pasteboard under a screen point.
WindowImplO* DestinationAt(POINTL point, const Pasteboard& pasteboard) {
    for (ViewBase* v = DeepestViewAtScreenPoint(point.x, point.y); v; v = v->Superview()) {
        NavigatorView* nav = AsNavigatorView(v);
        WindowImplO* window = nav ? nav->Window() : nullptr;
        if (window && window->cocoaWindow.dropTarget) {
            auto accepted = acceptedTypes.find(window);
            if (accepted != acceptedTypes.end() && pasteboard.types.count(accepted->second)) {
                return window;
            }
        }
    }
    return nullptr;
}

IDropTarget* TargetOf(WindowImplO* window) {
    return window ? static_cast<IDropTarget*>(window->cocoaWindow.dropTarget) : nullptr;
}

unsigned OperationFor(HRESULT result) {
    if (result == 1) {
        for (unsigned op : {kCopy, kLink, kGeneric}) {
            if (kSourceMask & op) {
                return op;
            }
        }
        return 0;
    }
    // Generic only when the source allows copy, link, generic and private alike.
    constexpr unsigned kAll = kCopy | kLink | kGeneric | 8;
    return (kSourceMask & kAll) == kAll ? kGeneric : kCopy;
}

void Hold(WindowImplO*& slot, WindowImplO* window) {
    if (window) {
        window->Retain();
    }
    if (slot) {
        slot->Release();
    }
    slot = window;
}

// Leaves the destination under the pointer, if any.
void LeaveDestination() {
    if (WindowImplO* over = session.over) {
        ScopedRetain<WindowImplO> hold(over);
        Hold(session.over, nullptr);
        if (IDropTarget* target = TargetOf(over)) {
            target->DragLeave();
        }
    }
}

void FollowPointer(POINTL point) {
    WindowImplO* under = DestinationAt(point, session.pasteboard);
    if (under != session.over) {
        LeaveDestination();
        if (under) {
            Hold(session.over, under);
            std::unique_ptr<IDataObject> data(GetPasteboardDataObject(&session.pasteboard));
            unsigned effect = 0;
            TargetOf(under)->DragEnter(data.get(), 0, point, &effect);
        }
        return;
    }
    if (under) {
        std::unique_ptr<IDataObject> data(GetPasteboardDataObject(&session.pasteboard));
        unsigned effect = 0;
        TargetOf(under)->DragOver(0, point, &effect);
    }
}

void EndSession() {
    if (session.source) {
        session.source->Release();
    }
    Hold(session.over, nullptr);
    session = Session{};
}
} // namespace

int DataObjectFilenames::GetType() {
    return PaneShimFileNamesClipFormat;
}

int RegisterClipboardFormat(const char* name) {
    ClipboardFormats.emplace_back(name ? name : "");
    const int id = static_cast<int>(ClipboardFormats.size()) - 1;
    if (name && std::strcmp(name, kFilenamesFormat) == 0) {
        PaneShimFileNamesClipFormat = id;
    }
    return id;
}

bool GetPasteboardFilenames(const Pasteboard* pasteboard, std::vector<std::string>& out) {
    if (!pasteboard) {
        return false;
    }
    auto it = pasteboard->types.find(kPasteboardFilenamesType);
    if (it == pasteboard->types.end()) {
        return false;
    }
    std::string line;
    for (char c : it->second) {
        if (c == '\n') {
            if (!line.empty()) {
                out.push_back(line);
            }
            line.clear();
        } else if (c != '\r') {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        out.push_back(line);
    }
    return true;
}

bool GetPasteboardRaw(const Pasteboard* pasteboard, std::vector<char>& out, int& format) {
    if (!pasteboard) {
        return false;
    }
    for (std::size_t i = 0; i < ClipboardFormats.size(); ++i) {
        auto it = pasteboard->types.find(ClipboardFormats[i]);
        if (it != pasteboard->types.end() && !it->second.empty()) {
            out = it->second;
            format = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

IDataObject* GetPasteboardDataObject(const Pasteboard* pasteboard) {
    std::vector<std::string> files;
    if (GetPasteboardFilenames(pasteboard, files)) {
        return new DataObjectFilenames(std::move(files));
    }
    std::vector<char> bytes;
    int format = -1;
    if (GetPasteboardRaw(pasteboard, bytes, format)) {
        return new DataObjectRaw(std::move(bytes), format);
    }
    return nullptr;
}

void SetFileToDrag(WindowImpl* from, const std::vector<std::string>& files) {
    filePathDragging = files;
    draggingObject = true;
    draggedObject = std::make_shared<DataObjectFilenames>(files);
    hwndDragFrom = from;
    dragType = 1;
    Notify(true);
}

void SetFileToDrag(WindowImpl* from, const std::vector<std::string>& files, bool) {
    SetFileToDrag(from, files);
}

void SetItemsToDrag(WindowImpl*, const char* data, int itemSize, const std::string& label, int count,
                    int format) {
    draggingBytes.clear();
    if (itemSize <= 0 || !data || count <= 0) {
        return;
    }
    dragType = 0;
    registerdDragType = format;
    for (int k = 0; k < count; ++k) {
        draggingBytes.emplace_back(data + static_cast<std::size_t>(k) * itemSize,
                                   data + static_cast<std::size_t>(k + 1) * itemSize);
    }
    dragString = label;
}

void SetDragOff() {
    filePathDragging.clear();
    draggingObject = false;
    draggedObject.reset();
    dragType = 0;
    draggingBytes.clear();
    Notify(false);
    if (onDragEnded) {
        onDragEnded();
    }
}

void SetDragOffMac() {
    draggingBytes.clear();
}

bool IsDraggingObject() {
    return draggingObject;
}

std::vector<std::string> GetDraggingFilename() {
    return filePathDragging;
}

int GetDraggingObjectType(int& registered) {
    registered = registerdDragType;
    return dragType;
}

void SetDraggingObjectType(int type, int registered) {
    dragType = type;
    registerdDragType = registered;
}

bool IsDragAndDropSessionActive() {
    return hwndDragFrom != nullptr;
}

bool MustToggleDragFromView() {
    return false;
}

void CheckHideHwndDragFrom() {}
void DoRegisterDragAndDrop(WindowImpl*) {}
void DoRevokeDragDrop(WindowImpl*) {}

const char* GetiOSDragAndDropDummyTag() {
    return "dummy_dad";
}

void AddDragAndDropEventListener(WindowImpl* window, std::function<void(bool)> listener) {
    listeners[window] = std::move(listener);
}

void RemoveDragAndDropEventListener(WindowImpl* window) {
    listeners.erase(window);
}

void* RegisterDragDrop(HWND window, IDropTarget* target, int format) {
    WindowImplO* own = AsOwnWindow(window);
    if (!own || !own->cocoaWindow.mainView) {
        return nullptr;
    }
    own->cocoaWindow.dropTarget = target;
    const std::string type = TypeOfFormat(format);
    if (type.empty()) {
        acceptedTypes.erase(own);
        return nullptr;
    }
    acceptedTypes[own] = type;
    return own->cocoaWindow.mainView;
}

void RevokeDragDrop(HWND) {}

void DragSourceMouseDown(ViewBase* view, double x, double y) {
    pressView = view;
    pressX = x;
    pressY = y;
}

void DragSourceMouseDragged(ViewBase* view, double x, double y) {
    if (!view) {
        return;
    }
    const POINTL point = ScreenPoint(view, x, y);
    if (session.running) {
        FollowPointer(point);
        return;
    }
    Pasteboard pasteboard;
    if (dragType == 1 && !filePathDragging.empty()) {
        // A file drag starts at once.
        std::vector<char>& list = pasteboard.types[kPasteboardFilenamesType];
        for (const std::string& path : filePathDragging) {
            list.insert(list.end(), path.begin(), path.end());
            list.push_back('\n');
        }
    } else if (dragType == 0 && !draggingBytes.empty()) {
        // Items start once the pointer is 3 points from the press.
        if (view != pressView || std::hypot(x - pressX, y - pressY) < 3.0) {
            return;
        }
        const std::string type = TypeOfFormat(registerdDragType);
        if (type.empty()) {
            return;
        }
        pasteboard.types[type] = draggingBytes.front();
    } else {
        return;
    }
    session.running = true;
    session.source = view;
    view->Retain();
    session.pasteboard = std::move(pasteboard);
    FollowPointer(point);
}

bool DragSourceMouseUp(ViewBase* view, double x, double y) {
    if (!session.running) {
        return false;
    }
    const POINTL point = ScreenPoint(view ? view : session.source, x, y);
    FollowPointer(point);
    if (WindowImplO* over = session.over) {
        ScopedRetain<WindowImplO> hold(over);
        const unsigned op = OperationFor(0);
        std::unique_ptr<IDataObject> data(GetPasteboardDataObject(&session.pasteboard));
        unsigned effect = op;
        if (over->cocoaWindow.mainView != session.source || op == kCopy) {
            TargetOf(over)->Drop(data.get(), op == kCopy ? 1 : 0, point, &effect);
        }
    }
    // The drag ended: the destination is left, then the drag state cleared.
    LeaveDestination();
    EndSession();
    return true;
}

bool IsDragSessionRunning() {
    return session.running;
}

namespace {
POINTL RootToScreen(ViewBase* root, double x, double y) {
    return ScreenPoint(root, x, y);
}
} // namespace

bool ExternalDragOver(ViewBase* root, double x, double y, const Pasteboard& pasteboard) {
    if (!root || (session.running && session.source)) {
        return false; // a drag of this program runs through its own session
    }
    session.running = true;
    session.pasteboard = pasteboard;
    FollowPointer(RootToScreen(root, x, y));
    return session.over != nullptr;
}

void ExternalDragLeave() {
    if (!session.running || session.source) {
        return;
    }
    LeaveDestination();
    EndSession();
}

bool ExternalDrop(ViewBase* root, double x, double y, const Pasteboard& pasteboard) {
    if (!root || (session.running && session.source)) {
        return false;
    }
    session.running = true;
    session.pasteboard = pasteboard;
    const POINTL point = RootToScreen(root, x, y);
    FollowPointer(point);
    bool taken = false;
    if (WindowImplO* over = session.over) {
        ScopedRetain<WindowImplO> hold(over);
        const unsigned op = OperationFor(0);
        std::unique_ptr<IDataObject> data(GetPasteboardDataObject(&session.pasteboard));
        unsigned effect = op;
        TargetOf(over)->Drop(data.get(), op == kCopy ? 1 : 0, point, &effect);
        taken = true;
    }
    // The drag ended: the destination is left, then the drag state cleared.
    LeaveDestination();
    EndSession();
    SetDragOff();
    return taken;
}

Pasteboard PasteboardFromUris(const std::vector<std::string>& uris) {
    Pasteboard pasteboard;
    std::vector<char> list;
    for (const std::string& uri : uris) {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) {
            continue; // only local files
        }
        list.insert(list.end(), path, path + std::strlen(path));
        list.push_back('\n');
        g_free(path);
    }
    if (!list.empty()) {
        pasteboard.types[kPasteboardFilenamesType] = std::move(list);
    }
    return pasteboard;
}
