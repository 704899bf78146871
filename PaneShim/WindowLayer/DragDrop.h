#pragma once

// Drag and drop in Win32 form: registered clipboard formats, data objects,
// drop targets, the process-wide drag state the application sets up
// (files or raw items of a registered format), and the drag session the
// native views run from a mouse drag to a drop on a registered window of
// this process. Main thread only.

#include "PaneShim/WindowLayer/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ViewBase;

struct POINTL {
    LONG x;
    LONG y;
};

using HRESULT = std::int32_t;

class IDataObject {
public:
    virtual int GetType() = 0;
    virtual ~IDataObject() = default;
};

class DataObjectFilenames : public IDataObject {
public:
    explicit DataObjectFilenames(std::vector<std::string> files) : files(std::move(files)) {}
    int GetType() override;
    std::vector<std::string> files;
};

class DataObjectRaw : public IDataObject {
public:
    DataObjectRaw(std::vector<char> bytes, int format) : bytes(std::move(bytes)), format(format) {}
    int GetType() override { return format; }
    std::vector<char> bytes;
    int format;
};

// What a window registers to receive drops. Results follow Win32 (0
// accepted); 1 asks for the first operation the source allows.
class IDropTarget {
public:
    virtual ~IDropTarget() = default;
    virtual HRESULT DragEnter(IDataObject* data, unsigned keyState, POINTL point, unsigned* effect) = 0;
    virtual HRESULT DragOver(unsigned keyState, POINTL point, unsigned* effect) = 0;
    virtual HRESULT Drop(IDataObject* data, unsigned keyState, POINTL point, unsigned* effect) = 0;
    virtual void DragLeave() = 0;
};

// The data a drag carries, by type name: the file-names type holds the
// paths, one per line; a registered format's name holds its bytes.
struct Pasteboard {
    std::map<std::string, std::vector<char>> types;
};
inline constexpr const char* kPasteboardFilenamesType = "text/uri-list";

extern std::vector<std::string> ClipboardFormats;
extern int PaneShimFileNamesClipFormat;
extern std::function<void()> onDragEnded;

int RegisterClipboardFormat(const char* name);
bool GetPasteboardFilenames(const Pasteboard* pasteboard, std::vector<std::string>& out);
bool GetPasteboardRaw(const Pasteboard* pasteboard, std::vector<char>& out, int& format);
// A new data object (files first, then the first registered format), or null.
IDataObject* GetPasteboardDataObject(const Pasteboard* pasteboard);

void SetFileToDrag(WindowImpl* from, const std::vector<std::string>& files);
void SetFileToDrag(WindowImpl* from, const std::vector<std::string>& files, bool);
void SetItemsToDrag(WindowImpl* from, const char* data, int itemSize, const std::string& label, int count,
                    int format);
void SetDragOff();
void SetDragOffMac();
bool IsDraggingObject();
std::vector<std::string> GetDraggingFilename();
int GetDraggingObjectType(int& registered);
void SetDraggingObjectType(int dragType, int registered);
bool IsDragAndDropSessionActive();
bool MustToggleDragFromView();
void CheckHideHwndDragFrom();
void DoRegisterDragAndDrop(WindowImpl* window);
void DoRevokeDragDrop(WindowImpl* window);
const char* GetiOSDragAndDropDummyTag();
void AddDragAndDropEventListener(WindowImpl* window, std::function<void(bool)> listener);
void RemoveDragAndDropEventListener(WindowImpl* window);

// Stores the drop target of a window and the one format it accepts.
void* RegisterDragDrop(HWND window, IDropTarget* target, int format);
void RevokeDragDrop(HWND window);

// The native views' share: the press that may start a drag, each drag
// move (starts the session, then follows the pointer over registered
// windows) and the release (drops). Called by the input routing.
void DragSourceMouseDown(ViewBase* view, double x, double y);
void DragSourceMouseDragged(ViewBase* view, double x, double y);
// True when a session ended with this release.
bool DragSourceMouseUp(ViewBase* view, double x, double y);
bool IsDragSessionRunning();

// A drag from another program over a top-level window (root-view
// coordinates), as the desktop reports it: moves follow the pointer over
// registered windows; the drop hands the data over and ends the drag.
// True when a registered window takes the drag.
bool ExternalDragOver(ViewBase* root, double x, double y, const Pasteboard& pasteboard);
void ExternalDragLeave();
bool ExternalDrop(ViewBase* root, double x, double y, const Pasteboard& pasteboard);
// The file-names type of a pasteboard from a list of URIs (file URIs only).
Pasteboard PasteboardFromUris(const std::vector<std::string>& uris);
