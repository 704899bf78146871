// Drag and drop: registered formats, pasteboard readers, the drag state and
// its listeners, and drags between two top-level windows of the process
// driven by synthetic mouse input.

#include "PaneShim/WindowLayer/DragDrop.h"
#include "PaneShim/WindowLayer/TestInput.h"
#include "PaneShim/WindowLayer/WindowPlacement.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <algorithm>
#include <cstring>

namespace {
// A drop target that notes every call.
class RecordingTarget : public IDropTarget {
public:
    HRESULT DragEnter(IDataObject* data, unsigned keyState, POINTL point, unsigned*) override {
        calls.push_back("enter");
        Note(data);
        lastPoint = point;
        return 0;
    }
    HRESULT DragOver(unsigned, POINTL point, unsigned*) override {
        if (calls.empty() || calls.back() != "over") {
            calls.push_back("over");
        }
        lastPoint = point;
        return 0;
    }
    HRESULT Drop(IDataObject* data, unsigned keyState, POINTL point, unsigned*) override {
        calls.push_back("drop");
        Note(data);
        dropKeyState = keyState;
        lastPoint = point;
        return 0;
    }
    void DragLeave() override { calls.push_back("leave"); }

    void Note(IDataObject* data) {
        if (auto* files = dynamic_cast<DataObjectFilenames*>(data)) {
            droppedFiles = files->files;
        } else if (auto* raw = dynamic_cast<DataObjectRaw*>(data)) {
            droppedBytes = raw->bytes;
            droppedFormat = raw->format;
        }
    }

    std::vector<std::string> calls;
    std::vector<std::string> droppedFiles;
    std::vector<char> droppedBytes;
    int droppedFormat = -1;
    unsigned dropKeyState = 99;
    POINTL lastPoint{0, 0};
};

class DragDropTest : public WindowCoreTest {
protected:
    void SetUp() override {
        WindowCoreTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        filesFormat = RegisterClipboardFormat("QuendraClipboardTypeFilenames");
        effectsFormat = RegisterClipboardFormat("QuendraEffectChain");
        source = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 120);
        destination = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 120);
        SetWindowPos(source, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetWindowPos(destination, nullptr, 500, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ProcessRunLoopFor(usingGtk ? 150 : 0);
    }
    void TearDown() override {
        // The listeners hold the test's locals: drop them first.
        for (WindowImpl* w : {source, destination}) {
            RemoveDragAndDropEventListener(w);
        }
        onDragEnded = nullptr;
        SetDragOff();
        WindowCoreTest::TearDown();
    }

    // Drags from (50, 60) in the source to (x, y) in the destination.
    void DragAcross(double x, double y) { PaneShimTestInput::Drag(source, 50, 60, 400 + x, y, 8); }

    int filesFormat = -1;
    int effectsFormat = -1;
    HWND source = nullptr;
    HWND destination = nullptr;
    RecordingTarget target;
};
} // namespace

TEST_F(DragDropTest, FormatsAndPasteboardReaders) {
    const int a = RegisterClipboardFormat("A");
    const int files = RegisterClipboardFormat("QuendraClipboardTypeFilenames");
    EXPECT_EQ(files, a + 1);
    EXPECT_EQ(ClipboardFormats[files], "QuendraClipboardTypeFilenames");
    EXPECT_EQ(DataObjectFilenames({}).GetType(), files);

    Pasteboard both;
    both.types[kPasteboardFilenamesType] = {'/', 'a', '\n', '/', 'b', '\n'};
    both.types["QuendraEffectChain"] = {1, 2};
    std::unique_ptr<IDataObject> object(GetPasteboardDataObject(&both));
    auto* names = dynamic_cast<DataObjectFilenames*>(object.get());
    ASSERT_NE(names, nullptr) << "file names come first";
    EXPECT_EQ(names->files, (std::vector<std::string>{"/a", "/b"}));

    // Two registered formats on offer: the one registered first wins.
    Pasteboard two;
    two.types["QuendraEffectChain"] = {1};
    two.types["A"] = {7, 8};
    std::vector<char> bytes;
    int format = -5;
    ASSERT_TRUE(GetPasteboardRaw(&two, bytes, format));
    const auto first =
        std::find_if(ClipboardFormats.begin(), ClipboardFormats.end(),
                     [](const std::string& n) { return n == "A" || n == "QuendraEffectChain"; });
    EXPECT_EQ(format, first - ClipboardFormats.begin());

    Pasteboard none;
    none.types["text/plain"] = {'x'};
    EXPECT_EQ(GetPasteboardDataObject(&none), nullptr);
    format = -5;
    EXPECT_FALSE(GetPasteboardRaw(&none, bytes, format));
    EXPECT_EQ(format, -5) << "untouched";
}

TEST_F(DragDropTest, ListenersFollowTheDragState) {
    std::vector<std::string> heard;
    AddDragAndDropEventListener(source, [&](bool on) { heard.push_back(on ? "first on" : "first off"); });
    AddDragAndDropEventListener(source, [&](bool on) { heard.push_back(on ? "on" : "off"); });
    int ended = 0;
    onDragEnded = [&] { ++ended; };
    SetFileToDrag(source, {"/tmp/kick.wav"});
    EXPECT_TRUE(IsDraggingObject());
    EXPECT_TRUE(IsDragAndDropSessionActive());
    int registered = 0;
    EXPECT_EQ(GetDraggingObjectType(registered), 1);
    SetDragOff();
    EXPECT_FALSE(IsDraggingObject());
    EXPECT_TRUE(GetDraggingFilename().empty());
    EXPECT_EQ(heard, (std::vector<std::string>{"on", "off"})) << "the second function replaced the first";
    EXPECT_EQ(ended, 1);
    EXPECT_STREQ(GetiOSDragAndDropDummyTag(), "dummy_dad");
}

TEST_F(DragDropTest, AFileDragBetweenTwoWindows) {
    RegisterDragDrop(destination, &target, filesFormat);
    std::vector<bool> heard;
    AddDragAndDropEventListener(destination, [&](bool on) { heard.push_back(on); });
    SetFileToDrag(source, {"/tmp/kick.wav", "/tmp/snare.wav"});
    log.clear();
    DragAcross(30, 40);
    ASSERT_TRUE(RunUntil([&] { return !heard.empty() && !heard.back(); }));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "over", "drop", "leave"}));
    EXPECT_EQ(target.droppedFiles, (std::vector<std::string>{"/tmp/kick.wav", "/tmp/snare.wav"}));
    EXPECT_EQ(target.dropKeyState, 1u) << "copy";
    EXPECT_EQ(target.lastPoint.x, 530);
    EXPECT_EQ(target.lastPoint.y, 140) << "screen coordinates, y downward";
    EXPECT_FALSE(Filtered({WM_LBUTTONUP}).empty()) << "the source hears the release";
    EXPECT_FALSE(IsDraggingObject());
}

TEST_F(DragDropTest, ItemDragsWaitForThreePointsAndCarryTheFirstItem) {
    RegisterDragDrop(destination, &target, effectsFormat);
    const char items[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    SetItemsToDrag(source, items, 2, "Reverb", 3, effectsFormat);
    PaneShimTestInput::Drag(source, 50, 60, 52, 60, 1);
    ProcessRunLoopFor(usingGtk ? 100 : 0);
    EXPECT_FALSE(IsDragSessionRunning());
    EXPECT_TRUE(target.calls.empty());

    SetItemsToDrag(source, items, 2, "Reverb", 3, effectsFormat);
    DragAcross(20, 20);
    ASSERT_TRUE(RunUntil([&] { return !target.calls.empty() && target.calls.back() == "leave"; }));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "over", "drop", "leave"}));
    EXPECT_EQ(target.droppedBytes, (std::vector<char>{'a', 'b'}));
    ASSERT_GE(target.droppedFormat, 0);
    EXPECT_EQ(ClipboardFormats[target.droppedFormat], "QuendraEffectChain") << "the first id of the name";
}

TEST_F(DragDropTest, WindowsAcceptOnlyTheirFormat) {
    RegisterDragDrop(destination, &target, effectsFormat);
    SetFileToDrag(source, {"/tmp/kick.wav"});
    DragAcross(30, 40);
    ProcessRunLoopFor(usingGtk ? 200 : 0);
    RunUntil([&] { return !IsDragSessionRunning() && !IsDraggingObject(); });
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(RegisterDragDrop(destination, &target, 100000), nullptr) << "a format never registered";
    EXPECT_EQ(RegisterDragDrop(nullptr, &target, effectsFormat), nullptr);
}

TEST_F(DragDropTest, FilesFromAnotherProgramDropOnARegisteredWindow) {
    RegisterDragDrop(destination, &target, filesFormat);
    std::vector<bool> heard;
    AddDragAndDropEventListener(destination, [&](bool on) { heard.push_back(on); });
    const Pasteboard files =
        PasteboardFromUris({"file:///tmp/take%201.wav", "https://quendra.example/x.wav"});
    std::vector<std::string> paths;
    ASSERT_TRUE(GetPasteboardFilenames(&files, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/take 1.wav"})) << "local files only, unescaped";

    ViewBase* root = AsView(GetViewFromHWND(destination));
    EXPECT_TRUE(ExternalDragOver(root, 20, 20, files));
    EXPECT_TRUE(ExternalDragOver(root, 30, 25, files));
    EXPECT_TRUE(ExternalDrop(root, 30, 25, files));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "over", "drop", "leave"}));
    EXPECT_EQ(target.droppedFiles, (std::vector<std::string>{"/tmp/take 1.wav"}));
    EXPECT_EQ(target.dropKeyState, 1u);
    EXPECT_EQ(heard, (std::vector<bool>{false})) << "the drag ended";
    EXPECT_FALSE(IsDragSessionRunning());

    // A drag that passes and leaves.
    target.calls.clear();
    ExternalDragOver(root, 20, 20, files);
    ExternalDragLeave();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"enter", "leave"}));
    ViewBase* other = AsView(GetViewFromHWND(source));
    EXPECT_FALSE(ExternalDragOver(other, 20, 20, files)) << "no target there";
    ExternalDragLeave();
}
