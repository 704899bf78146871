#pragma once

// The HTML control: a web page inside a window of the window layer (over
// WebKitGTK), with link, address and load reports and a request/reply
// bridge to the page's script ("QuendraHost"). Pages post strings holding
// {"id": number, "request": string}; answers reach the page's function
// QuendraHostReply(id, ok, text). Main thread only. The web view needs a
// display: on the offscreen backend the control holds its loads.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "PaneShim/WindowLayer/WindowImpl.h"

#include <functional>
#include <memory>
#include <string>

class QuendraHtmlControl;
class ForeignView;

class HtmlControlImpl {
public:
    explicit HtmlControlImpl(QuendraHtmlControl* owner, std::weak_ptr<bool> alive);
    ~HtmlControlImpl();
    HtmlControlImpl(const HtmlControlImpl&) = delete;
    HtmlControlImpl& operator=(const HtmlControlImpl&) = delete;

    void Create(ViewBase* view, const RECT& rect);
    void Load(const std::string& address);
    void LoadHtml(const std::string& html, const std::string& basePath);
    void Close();
    void ExecuteJavaScript(const std::string& script);
    void LinkClicked(const std::string& url, bool& handled);
    void ServerResponse(const std::string& address);
    void PageLoaded(bool ok);
    void OnPageMessage(const std::string& body);
    void Reply(long long id, bool ok, const std::string& text);

    void* WebView() const { return webView_; }
    ForeignView* View() const { return view_; }
    void SetFrame(const FrameRect& frame);
    const std::string& PendingAddress() const { return pendingAddress_; }
    const std::string& PendingHtml() const { return pendingHtml_; }

    // Load reports of the web view (called from its signals).
    void LoadChanged(int event);
    void LoadFailed(int event, const std::string& failingUri, bool cancelled);

private:
    QuendraHtmlControl* owner_;
    std::weak_ptr<bool> alive_;
    void* webView_ = nullptr;        // WebKitWebView, referenced
    void* contentManager_ = nullptr; // WebKitUserContentManager, referenced
    ForeignView* view_ = nullptr;    // the web view's place in the view tree
    std::string pendingAddress_;
    std::string pendingHtml_;
    std::string pendingBase_;
    bool failed_ = false;
};

class QuendraHtmlControl {
public:
    QuendraHtmlControl();
    virtual ~QuendraHtmlControl();
    QuendraHtmlControl(const QuendraHtmlControl&) = delete;
    QuendraHtmlControl& operator=(const QuendraHtmlControl&) = delete;

    void Create(WindowImpl* parent, RECT rect, const char* name, DWORD style);
    void SetHtmlURL(const char* address);
    void SetHtmlURLWithParameters(std::string address);
    void LoadTextSnipped(std::string html, std::string basePath);
    void SetTransparentBackground();
    void ClearCookies();
    void SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags);
    void FitToHost() {}
    void ExecuteJavaScript(std::string script);
    void SetFocus();
    bool SupportsScriptBridge() const { return true; }
    HWND GetHWND() const;
    void Destroy();
    HtmlControlImpl& Impl() { return *impl_; }

    Vov::Delegate<std::string> ServerResponseEvent;
    Vov::Delegate<std::string, bool&> LinkClickedEvent;
    Vov::Delegate<bool> PageLoadedEvent;
    Vov::Delegate<const std::string&, std::function<void(bool, const std::string&)>> PageMessageEvent;

private:
    std::shared_ptr<bool> alive_;
    std::unique_ptr<HtmlControlImpl> impl_;
};

// Empty without a desktop (the engine does not start).
std::string GetWebUserAgent();

// How an address is loaded: a web request as it stands, a local file (its
// file URI, with the query kept), or nothing.
struct HtmlLoadRequest {
    enum class Kind { None, Web, File } kind = Kind::None;
    std::string uri;
    std::string folder; // the file's folder
};
HtmlLoadRequest ResolveHtmlAddress(const std::string& address);
// A page message's id and request; false for anything but a JSON object
// with a number "id" and a string "request".
bool ParsePageMessage(const std::string& body, long long& id, std::string& request);
// The script that hands an answer to the page.
std::string PageReplyScript(long long id, bool ok, const std::string& text);
