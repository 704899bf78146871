// The HTML control: how addresses load, the page messages and answers of
// the script bridge, and (on a display) a bridge round trip with a page.

#include "PaneShim/WindowLayer/HtmlControl.h"
#include "PaneShim/WindowLayer/Dialogs.h"
#include "PaneShim/WindowLayer/tests/WindowCoreTestSupport.h"

#include <glib.h>

#include <cstdlib>

TEST(HtmlAddresses, WebAddressesLoadAsTheyStandAndPathsBecomeFileUris) {
    struct Case {
        const char* address;
        HtmlLoadRequest::Kind kind;
        const char* uri;
        const char* folder;
    };
    using K = HtmlLoadRequest::Kind;
    const Case cases[] = {
        {"https://quendra.example/help?x=1", K::Web, "https://quendra.example/help?x=1", ""},
        {"about:blank", K::Web, "about:blank", ""},
        {"/opt/quendra/share/panel.html", K::File, "file:///opt/quendra/share/panel.html",
         "/opt/quendra/share"},
        {"file:///opt/q/panel.html?tab=mixer&id=3", K::File, "file:///opt/q/panel.html?tab=mixer&id=3",
         "/opt/q"},
        {"/opt/My%20Panels/a.html", K::File, "file:///opt/My%20Panels/a.html", "/opt/My Panels"},
        {"relative/page.html", K::None, "", ""},
        {"", K::None, "", ""},
    };
    for (const Case& c : cases) {
        const HtmlLoadRequest request = ResolveHtmlAddress(c.address);
        EXPECT_EQ(request.kind, c.kind) << c.address;
        EXPECT_EQ(request.uri, c.uri) << c.address;
        EXPECT_EQ(request.folder, c.folder) << c.address;
    }
}

TEST(HtmlBridge, PageMessagesNeedANumberIdAndAStringRequest) {
    struct Case {
        const char* body;
        bool ok;
        long long id;
        const char* request;
    };
    const Case cases[] = {
        {R"({"id": 7, "request": "transport.play"})", true, 7, "transport.play"},
        {R"({"id": "7", "request": "x"})", false, 0, ""},
        {R"({"id": 7, "request": 5})", false, 0, ""},
        {R"([7, "x"])", false, 0, ""},
        {"not json", false, 0, ""},
        {"null", false, 0, ""},
    };
    for (const Case& c : cases) {
        long long id = 0;
        std::string request;
        EXPECT_EQ(ParsePageMessage(c.body, id, request), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(request, c.request);
        }
    }
    EXPECT_EQ(PageReplyScript(3, true, "say \"hi\"\n"),
              "window.QuendraHostReply&&window.QuendraHostReply.apply(null,[3,true,\"say \\\"hi\\\"\\n\"])");
    EXPECT_EQ(PageReplyScript(4, false, "\xFF"),
              "window.QuendraHostReply&&window.QuendraHostReply.apply(null,[4,false,\"\"])")
        << "text without a UTF-8 form becomes empty";
}

namespace {
class HtmlControlTest : public WindowCoreTest {
protected:
    // Runs the loop until the condition holds or the seconds pass (web pages start slowly).
    bool WaitFor(const std::function<bool()>& condition, int seconds) {
        const gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
        while (!condition() && g_get_monotonic_time() < end) {
            ProcessRunLoopFor(20);
        }
        return condition();
    }
};
} // namespace

TEST_F(HtmlControlTest, LoadsBeforeCreationWaitAndGoAwayWithTheControl) {
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
    {
        QuendraHtmlControl control;
        control.SetHtmlURL("about:blank");
        EXPECT_EQ(control.Impl().PendingAddress(), "about:blank");
        control.Create(nullptr, RECT{0, 0, 10, 10}, "", 0);
        EXPECT_EQ(control.GetHWND(), nullptr) << "no parent view: nothing made";
        if (!usingGtk) {
            control.Create(top, RECT{0, 0, 100, 80}, "", 0);
            EXPECT_EQ(control.GetHWND(), nullptr) << "no web view without a display";
            EXPECT_EQ(control.Impl().PendingAddress(), "about:blank") << "still held";
        }
    }
    EXPECT_TRUE(AsView(GetViewFromHWND(top))->Subviews().empty()) << "the control's view left with it";
}

TEST_F(HtmlControlTest, ABridgeRoundTripWithAPage) {
    if (!usingGtk) {
        return; // the web view needs a display
    }
    HWND top = CreateTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
    QuendraHtmlControl control;
    std::vector<std::string> requests;
    std::vector<bool> loads;
    control.PageLoadedEvent.Add([&](bool ok) { loads.push_back(ok); });
    control.PageMessageEvent.Add(
        [&](const std::string& request, std::function<void(bool, const std::string&)> reply) {
            requests.push_back(request);
            if (request == "ping") {
                reply(true, "pong");
                reply(false, "second answer"); // only the first reaches the page
            } else {
                reply(true, "");
            }
        });
    control.LoadTextSnipped(R"(<html><body><script>
        var answers = [];
        window.QuendraHostReply = function(id, ok, text) {
            answers.push(id + ":" + ok + ":" + text);
            if (answers.length == 1) {
                window.webkit.messageHandlers.QuendraHost.postMessage(
                    JSON.stringify({id: 2, request: "answers " + answers.join("|")}));
            }
        };
        window.webkit.messageHandlers.QuendraHost.postMessage({id: 9, request: "as an object"});
        window.webkit.messageHandlers.QuendraHost.postMessage(JSON.stringify({id: 1, request: "ping"}));
        </script></body></html>)",
                            "/tmp/");
    control.Create(top, RECT{10, 10, 390, 290}, "panel", 0);
    ASSERT_NE(control.GetHWND(), nullptr);
    EXPECT_TRUE(IsWebView(control.GetHWND()));
    EXPECT_NE(GetWebUserAgent().find("AppleWebKit"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return requests.size() >= 2; }, 20)) << "the page never reached the host";
    EXPECT_EQ(requests[0], "ping") << "a message posted as an object is ignored";
    EXPECT_EQ(requests[1], "answers 1:true:pong");
    ASSERT_TRUE(WaitFor([&] { return !loads.empty(); }, 10));
    EXPECT_TRUE(loads.front());
    ProcessRunLoopFor(200);
    EXPECT_EQ(requests.size(), 2u) << "the second answer to ping never reached the page";
}
