#include "PaneShim/WindowLayer/HtmlControl.h"

#include "PaneShim/WindowLayer/Backend.h"
#include "PaneShim/WindowLayer/RunLoop.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "PaneShim/WindowLayer/Window.h"

#include <jsc/jsc.h>
#include <json-glib/json-glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kBridgeName = "QuendraHost";
constexpr const char* kNoHandler = "no native handler for this page";

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const std::string valid =
        g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr) ? text : "";
    for (unsigned char c : valid) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

WebKitWebView* AsWebView(void* p) {
    return static_cast<WebKitWebView*>(p);
}

// Signals of the web view, with the control as their data.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    auto* impl = static_cast<HtmlControlImpl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second web view: the owner hears of the link, the page stays.
        bool handled = false;
        if (uri) {
            impl->LinkClicked(uri, handled);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || !uri) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    bool handled = false;
    impl->LinkClicked(uri, handled);
    handled ? webkit_policy_decision_ignore(decision) : webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<HtmlControlImpl*>(data)->LoadChanged(static_cast<int>(event));
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    // A cancelled load (WebKit's -999) is no failure.
    const bool cancelled =
        error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    static_cast<HtmlControlImpl*>(data)->LoadFailed(static_cast<int>(event), uri ? uri : "", cancelled);
    return TRUE;
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) {
        return; // objects and other values are not messages
    }
    gchar* text = jsc_value_to_string(value);
    std::string body = text ? text : "";
    g_free(text);
    if (body.empty()) {
        return;
    }
    static_cast<HtmlControlImpl*>(data)->OnPageMessage(body);
}
} // namespace

HtmlLoadRequest ResolveHtmlAddress(const std::string& address) {
    HtmlLoadRequest request;
    if (StartsWith(address, "http://") || StartsWith(address, "https://") || StartsWith(address, "data:") ||
        StartsWith(address, "about:")) {
        if (g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr) ||
            StartsWith(address, "about:")) {
            request.kind = HtmlLoadRequest::Kind::Web;
            request.uri = address;
        }
        return request;
    }
    std::string path = StartsWith(address, "file://") ? address.substr(7) : address;
    std::string query;
    if (const std::size_t mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark + 1);
        path.resize(mark);
    }
    if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
        path = decoded;
        g_free(decoded);
    }
    if (path.empty() || path.front() != '/') {
        return request;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        return request;
    }
    request.kind = HtmlLoadRequest::Kind::File;
    request.uri = uri;
    g_free(uri);
    if (!query.empty()) {
        gchar* escaped = g_uri_escape_string(query.c_str(), "=&;,/?:@+$!*'()", TRUE);
        request.uri += "?";
        request.uri += escaped;
        g_free(escaped);
    }
    gchar* folder = g_path_get_dirname(path.c_str());
    request.folder = folder;
    g_free(folder);
    return request;
}

bool ParsePageMessage(const std::string& body, long long& id, std::string& request) {
    JsonParser* parser = json_parser_new();
    bool ok = false;
    if (json_parser_load_from_data(parser, body.c_str(), static_cast<gssize>(body.size()), nullptr)) {
        JsonNode* root = json_parser_get_root(parser);
        JsonObject* object = root && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
        JsonNode* idNode = object ? json_object_get_member(object, "id") : nullptr;
        JsonNode* requestNode = object ? json_object_get_member(object, "request") : nullptr;
        const auto isNumber = [](JsonNode* node) {
            if (!node || !JSON_NODE_HOLDS_VALUE(node)) {
                return false;
            }
            const GType type = json_node_get_value_type(node);
            return type == G_TYPE_INT64 || type == G_TYPE_DOUBLE;
        };
        if (isNumber(idNode) && requestNode && JSON_NODE_HOLDS_VALUE(requestNode) &&
            json_node_get_value_type(requestNode) == G_TYPE_STRING) {
            id = json_node_get_value_type(idNode) == G_TYPE_INT64
                     ? static_cast<long long>(json_node_get_int(idNode))
                     : static_cast<long long>(json_node_get_double(idNode));
            request = json_node_get_string(requestNode);
            ok = true;
        }
    }
    g_object_unref(parser);
    return ok;
}

std::string PageReplyScript(long long id, bool ok, const std::string& text) {
    const std::string array =
        "[" + std::to_string(id) + "," + (ok ? "true" : "false") + "," + JsonString(text) + "]";
    return "window.QuendraHostReply&&window.QuendraHostReply.apply(null," + array + ")";
}

std::string GetWebUserAgent() {
    if (!gdk_display_get_default()) {
        return {}; // the engine starts only with a desktop
    }
    static const std::string agent = [] {
        WebKitSettings* settings = webkit_settings_new();
        std::string text = webkit_settings_get_user_agent(settings);
        g_object_unref(settings);
        return text;
    }();
    return agent;
}

// ---- HtmlControlImpl ----

HtmlControlImpl::HtmlControlImpl(QuendraHtmlControl* owner, std::weak_ptr<bool> alive)
    : owner_(owner), alive_(std::move(alive)) {}

HtmlControlImpl::~HtmlControlImpl() {
    Close();
}

void HtmlControlImpl::Create(ViewBase* parent, const RECT& rect) {
    if (!parent || view_) {
        return;
    }
    const FrameRect frame{double(rect.left), double(rect.top), double(rect.right - rect.left),
                          double(rect.bottom - rect.top)};
    view_ = new ForeignView("WebHTMLView", frame);
    parent->AddSubview(view_); // the parent and the control both hold it
    PlatformWindow* host = parent->RootView()->HostWindow();
    if (!host || std::strcmp(CurrentBackend().Name(), "gtk") != 0) {
        return; // a web view needs the desktop: the loads are held
    }
    auto* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(manager, kBridgeName);
    g_signal_connect(manager, "script-message-received::QuendraHost", G_CALLBACK(OnScriptMessage), this);
    GtkWidget* webView = webkit_web_view_new_with_user_content_manager(manager);
    g_object_ref_sink(webView);
    double x = 0, y = 0;
    view_->ToRoot(x, y);
    if (!host->AddNativeChild(webView, FrameRect{x, y, frame.width, frame.height})) {
        // No toolkit widgets on this backend: the loads are held.
        webkit_user_content_manager_unregister_script_message_handler(manager, kBridgeName);
        g_signal_handlers_disconnect_by_data(manager, this);
        g_object_unref(webView);
        g_object_unref(manager);
        return;
    }
    contentManager_ = manager;
    webView_ = webView;
    g_signal_connect(webView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(webView, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(webView, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(webView, "load-failed", G_CALLBACK(OnLoadFailed), this);
    if (!pendingHtml_.empty()) {
        LoadHtml(pendingHtml_, pendingBase_);
    } else if (!pendingAddress_.empty()) {
        Load(pendingAddress_);
    }
    pendingHtml_.clear();
    pendingBase_.clear();
    pendingAddress_.clear();
}

void HtmlControlImpl::SetFrame(const FrameRect& frame) {
    if (!view_) {
        return;
    }
    view_->SetFrame(frame);
    if (webView_ && view_->RootView()->HostWindow()) {
        double x = 0, y = 0;
        view_->ToRoot(x, y);
        view_->RootView()->HostWindow()->MoveNativeChild(webView_,
                                                         FrameRect{x, y, frame.width, frame.height});
    }
}

void HtmlControlImpl::Load(const std::string& address) {
    if (!webView_) {
        pendingAddress_ = address;
        return;
    }
    const HtmlLoadRequest request = ResolveHtmlAddress(address);
    if (request.kind == HtmlLoadRequest::Kind::None) {
        return;
    }
    // WebKitGTK has no per-load read-access folder: the file loads with the
    // engine's own file rules, never with file access widened.
    webkit_web_view_load_uri(AsWebView(webView_), request.uri.c_str());
}

void HtmlControlImpl::LoadHtml(const std::string& html, const std::string& basePath) {
    if (!webView_) {
        pendingHtml_ = html;
        pendingBase_ = basePath;
        return;
    }
    const bool valid = g_utf8_validate(html.c_str(), static_cast<gssize>(html.size()), nullptr);
    gchar* base = basePath.empty() ? nullptr : g_filename_to_uri(basePath.c_str(), nullptr, nullptr);
    webkit_web_view_load_html(AsWebView(webView_), valid ? html.c_str() : "", base);
    g_free(base);
}

void HtmlControlImpl::Close() {
    if (webView_) {
        WebKitWebView* webView = AsWebView(webView_);
        webView_ = nullptr;
        webkit_web_view_stop_loading(webView);
        g_signal_handlers_disconnect_by_data(webView, this);
        if (view_ && view_->RootView()->HostWindow()) {
            view_->RootView()->HostWindow()->RemoveNativeChild(webView);
        }
        g_object_unref(webView);
    }
    if (contentManager_) {
        auto* manager = static_cast<WebKitUserContentManager*>(contentManager_);
        contentManager_ = nullptr;
        webkit_user_content_manager_unregister_script_message_handler(manager, kBridgeName);
        g_signal_handlers_disconnect_by_data(manager, this);
        g_object_unref(manager);
    }
    if (view_) {
        view_->RemoveFromSuperview();
        view_->Release();
        view_ = nullptr;
    }
}

void HtmlControlImpl::ExecuteJavaScript(const std::string& script) {
    if (webView_) {
        webkit_web_view_evaluate_javascript(AsWebView(webView_), script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void HtmlControlImpl::LinkClicked(const std::string& url, bool& handled) {
    if (owner_ && !url.empty()) {
        owner_->LinkClickedEvent.Invoke(url, handled);
    }
}

void HtmlControlImpl::ServerResponse(const std::string& address) {
    PerformOnMainRunLoop([alive = alive_, owner = owner_, address] {
        if (alive.lock()) {
            owner->ServerResponseEvent.Invoke(address);
        }
    });
}

void HtmlControlImpl::PageLoaded(bool ok) {
    PerformOnMainRunLoop([alive = alive_, owner = owner_, ok] {
        if (alive.lock()) {
            owner->PageLoadedEvent.Invoke(ok);
        }
    });
}

void HtmlControlImpl::LoadChanged(int event) {
    if (!webView_) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(AsWebView(webView_));
    if (event == WEBKIT_LOAD_STARTED) {
        failed_ = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        ServerResponse(uri ? uri : "");
    } else if (event == WEBKIT_LOAD_FINISHED && !failed_) {
        // WebKitGTK also finishes failed loads: those were reported already.
        ServerResponse(uri ? uri : "");
        PageLoaded(true);
    }
}

void HtmlControlImpl::LoadFailed(int event, const std::string& failingUri, bool cancelled) {
    failed_ = true;
    const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    if (provisional && !failingUri.empty()) {
        ServerResponse(failingUri);
    }
    if (!cancelled) {
        PageLoaded(false);
    }
}

void HtmlControlImpl::OnPageMessage(const std::string& body) {
    PerformOnMainRunLoop([this, alive = alive_, body] {
        if (!alive.lock()) {
            return;
        }
        long long id = 0;
        std::string request;
        if (!ParsePageMessage(body, id, request)) {
            return;
        }
        if (!owner_ || owner_->PageMessageEvent.IsEmpty()) {
            Reply(id, false, kNoHandler);
            return;
        }
        // Only the first answer of a request reaches the page.
        auto replied = std::make_shared<bool>(false);
        auto reply = [this, alive = alive_, replied, id](bool ok, const std::string& text) {
            if (*replied || !alive.lock()) {
                return;
            }
            *replied = true;
            Reply(id, ok, text);
        };
        owner_->PageMessageEvent.Invoke(request, reply);
    });
}

void HtmlControlImpl::Reply(long long id, bool ok, const std::string& text) {
    if (webView_) {
        ExecuteJavaScript(PageReplyScript(id, ok, text));
    }
}

// ---- QuendraHtmlControl ----

QuendraHtmlControl::QuendraHtmlControl()
    : alive_(std::make_shared<bool>(true)), impl_(std::make_unique<HtmlControlImpl>(this, alive_)) {}

QuendraHtmlControl::~QuendraHtmlControl() {
    impl_->Close();
    ServerResponseEvent.Clear();
    LinkClickedEvent.Clear();
    PageLoadedEvent.Clear();
    PageMessageEvent.Clear();
    alive_.reset(); // queued callbacks now do nothing
}

void QuendraHtmlControl::Create(WindowImpl* parent, RECT rect, const char*, DWORD) {
    if (ViewBase* view = AsView(GetViewFromHWND(parent))) {
        impl_->Create(view, rect);
    }
}

void QuendraHtmlControl::SetHtmlURL(const char* address) {
    impl_->Load(address ? address : "");
}

void QuendraHtmlControl::SetHtmlURLWithParameters(std::string address) {
    impl_->Load(address);
}

void QuendraHtmlControl::LoadTextSnipped(std::string html, std::string basePath) {
    impl_->LoadHtml(html, basePath);
}

void QuendraHtmlControl::SetTransparentBackground() {
    if (void* webView = impl_->WebView()) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(AsWebView(webView), &clear);
    }
}

void QuendraHtmlControl::ClearCookies() {
    WebKitWebsiteDataManager* manager = nullptr;
    if (void* webView = impl_->WebView()) {
        manager =
            webkit_web_context_get_website_data_manager(webkit_web_view_get_context(AsWebView(webView)));
    } else {
        manager = webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    }
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, nullptr, nullptr);
}

void QuendraHtmlControl::SetWindowPos(HWND, int x, int y, int width, int height, UINT) {
    if (impl_->WebView()) {
        impl_->SetFrame(FrameRect{double(x), double(y), double(width), double(height)});
    }
}

void QuendraHtmlControl::ExecuteJavaScript(std::string script) {
    impl_->ExecuteJavaScript(script);
}

void QuendraHtmlControl::SetFocus() {
    if (void* webView = impl_->WebView()) {
        gtk_widget_grab_focus(GTK_WIDGET(webView));
    }
}

HWND QuendraHtmlControl::GetHWND() const {
    return impl_->WebView() ? impl_->View() : nullptr;
}

void QuendraHtmlControl::Destroy() {
    impl_->Close();
}
