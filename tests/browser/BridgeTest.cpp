/*
 * Drives a real browser page through the bridge against a small HTTP server on loopback, and
 * checks what the bridge reads, sets and reports. The server runs on its own thread, while the
 * tests pump Qt's event loop so that loads, timers and answers can arrive. Tests usually load a
 * page, then compare what was read, or the load reports gathered in loads, with what that page is
 * built to cause. Reports pile up between loads, so loads is cleared before a step whose reports
 * are counted, and a short extra wait lets an unwanted second report show itself.
 */
#include "BrowserFixture.h"
#include "Ports.h"

#include "Utf8.h"

#include <httplib.h>

#include <QTimer>
#include <QWebEnginePage>

#include <atomic>
#include <csignal>
#include <thread>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

// A small site of test pages on loopback.
class TestSite {
public:
    // Routes are registered first, then the port is bound, then the thread starts listening, so no
    // request can meet a missing route or an unset port.
    TestSite() {
        // The inner handler copies html because it runs long after this call has returned, when
        // the parameter no longer exists.
        const auto page = [this](const char* path, std::string html) {
            server_.Get(path, [html](const httplib::Request&, httplib::Response& res) {
                res.set_content(html, "text/html; charset=utf-8");
            });
        };
        page("/title", "<html><head><title>Аэропорт — Вход</title></head><body>x</body></html>");
        page("/target", "<html><body>target</body></html>");
        // Url reads port_ when the request is handled, not here, so it does not matter that the
        // port is still 0 at this point.
        server_.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(Url("/target"));
        });
        // Mixes the forms a serialiser has to settle: single and double quotes, entities in text
        // and in attributes, elements without an end tag, a comment, and script text that looks
        // like markup.
        page("/game", "<html><head><title>g</title></head><body>\n"
                      "<div class=\"menu\"><ul>\n"
                      "<li><a href=\"./service\" class='section'><span>Сервис</span> "
                      "(<span>3</span>)</a></li>\n"
                      "</ul></div>\n"
                      "<p title='a \"q\" &amp; b'>Tom &amp; Jerry &lt;3&gt; a&nbsp;b</p>\n"
                      "<img src=\"data:,\" alt=\"\"><br><input name=\"login\" value=\"v\"><hr>\n"
                      "<!-- note -->\n"
                      "<script>var x = \"<b>\" && 1;</script>\n"
                      "<a id=\"link\" href=\"./x?a=1&amp;b=2\">go</a>\n"
                      "</body></html>");
        // The script writes events into the log paragraph as they come, so setting the first login
        // to "pilot" leaves "login=pilot;change;" there. That makes both the value and the order
        // of the events visible in the body.
        page("/form",
             "<html><head><title>form</title></head><body>"
             "<input name=\"login\"><input name=\"login\"><input name=\"password\" "
             "type=\"password\">"
             "<div id=\"box\">not an input</div><textarea name=\"note\">n</textarea><p "
             "id=\"log\"></p>"
             "<script>for (const e of document.querySelectorAll('input,textarea')) {"
             " e.addEventListener('input', () => { log.textContent += e.name + '=' + e.value + "
             "';'; });"
             " e.addEventListener('change', () => { log.textContent += 'change;'; }); }</script>"
             "</body></html>");
        // The script stands in the head, so its replaced getters and its own helper object are in
        // place before the body is parsed and before the finished page is read.
        page("/hostile",
             "<html><head><title>real</title><script>\n"
             "Object.defineProperty(Document.prototype, 'title', {get() { return 'FAKE'; }});\n"
             "Object.defineProperty(Node.prototype, 'firstChild', {get() { return null; }});\n"
             "Object.defineProperty(HTMLInputElement.prototype, 'value', {set(v) {}, get() { "
             "return 'no'; }});\n"
             "Document.prototype.getElementsByTagName = () => [];\n"
             "window.__tarmaqHelper = {read: () => ({ok: true, value: 'spoofed'})};\n"
             "</script></head><body><p>kept</p></body></html>");
        // Counts requests, so that a page fetched a second time shows up as a higher number even
        // when it looks the same on screen.
        server_.Get("/action", [this](const httplib::Request&, httplib::Response& res) {
            ++actions_;
            res.set_content("<html><body>done</body></html>", "text/html; charset=utf-8");
        });
        // The endless loop starts 50 ms late to let the load finish first; after that the page's
        // script thread answers nothing more.
        page("/busy", "<html><body>busy<script>setTimeout(() => { for (;;) {} }, "
                      "50);</script></body></html>");
        // Each dialog blocks the script until it is answered, so "done" gets into the body only
        // when all three have been.
        page("/dialogs", "<html><body>d<script>alert('a'); confirm('c?'); prompt('p?');"
                         "document.body.append('done');</script></body></html>");
        page("/moves",
             "<html><body>moves<script>setTimeout(() => { location.href = '/target'; }, 100);"
             "</script></body></html>");
        server_.Get("/unavailable", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("<html><body>later</body></html>", "text/html; charset=utf-8");
        });
        // Sends no byte of the body for up to 200 x 50 ms = 10 s, which keeps the load unfinished.
        // The loop also ends when the client goes away or the site is shutting down.
        server_.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 200 && !stopping_ && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // False tells httplib that the content failed, so the response is cut off instead
                // of ending as a complete page.
                return false;
            });
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>Не найдено</body></html>", "text/html; charset=utf-8");
        });
        // Binding apart from listening makes the port known before the thread starts; the system
        // picks a free one, so parallel runs do not collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Returns only once the server accepts requests, so a test can load a page straight after
        // construction.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag is set first so that a /hang handler still looping leaves within about 50 ms
    // instead of holding up the shutdown. The join must come before the members go: the thread
    // uses server_, and destroying a joinable std::thread ends the program.
    ~TestSite() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Actions() const { return actions_; }

private:
    // Atomic because the server's threads raise it while the test's thread reads it; the same
    // holds for stopping_, in the other direction.
    std::atomic<int> actions_{0};
    httplib::Server server_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    int port_ = 0;
};

// One site serves the whole suite, so its action count carries over from test to test. A test must
// compare it with a count it took itself, not with a fixed number.
struct BridgeTest : BrowserFixture {
    static inline std::unique_ptr<TestSite> site;
    static void SetUpTestSuite() { site = std::make_unique<TestSite>(); }
    static void TearDownTestSuite() { site.reset(); }
    std::string Url(const std::string& path) { return site->Url(path); }
};

} // namespace

TEST_F(BridgeTest, ReadsTheTitleAndTheAddressAfterARedirect) {
    ASSERT_TRUE(Load(Url("/title")));
    EXPECT_EQ(Title(), u"Аэропорт — Вход");
    ASSERT_TRUE(Load(Url("/redirect")));
    EXPECT_EQ(text::Utf16ToUtf8(Location()), Url("/target"));
    EXPECT_EQ(Body(), u"target");
}

// Expects element names in upper case, attribute names as they were, and attribute values in
// double quotes: title='a "q" &amp; b' comes back as title="a &quot;q&quot; &amp; b". The script's
// text stays unescaped.
TEST_F(BridgeTest, BodyComesBackInTheLegacySerialisation) {
    ASSERT_TRUE(Load(Url("/game")));
    const std::u16string expected =
        u"\n<DIV class=\"menu\"><UL>\n"
        u"<LI><A href=\"./service\" class=\"section\"><SPAN>Сервис</SPAN> "
        u"(<SPAN>3</SPAN>)</A></LI>\n"
        u"</UL></DIV>\n"
        u"<P title=\"a &quot;q&quot; &amp; b\">Tom &amp; Jerry &lt;3&gt; a&nbsp;b</P>\n"
        u"<IMG src=\"data:,\" alt=\"\"><BR><INPUT name=\"login\" value=\"v\"><HR>\n"
        u"<!-- note -->\n"
        u"<SCRIPT>var x = \"<b>\" && 1;</SCRIPT>\n"
        u"<A id=\"link\" href=\"./x?a=1&amp;b=2\">go</A>\n";
    // Compared as UTF-8 so that a mismatch is printed as readable text.
    EXPECT_EQ(text::Utf16ToUtf8(Body()), text::Utf16ToUtf8(expected));
}

// In the first path document exists but nosuch does not, so there is nothing to take innerHTML
// from; in the second the very first name is missing. Both must throw rather than give an empty
// string.
TEST_F(BridgeTest, PropertyThatCannotBeReadRaisesAnError) {
    ASSERT_TRUE(Load(Url("/title")));
    EXPECT_THROW(Read({u"document", u"nosuch", u"innerHTML"}), browser::BridgeError);
    EXPECT_THROW(Read({u"nothing"}), browser::BridgeError);
}

TEST_F(BridgeTest, SetInputValueSetsTheFirstInputOfTheNameOnly) {
    ASSERT_TRUE(Load(Url("/form")));
    SetInput(u"login", u"pilot");
    SetInput(u"password", u"s3cret");
    SetInput(u"absent", u"x"); // no such element: nothing, no error
    SetInput(u"box", u"x");    // not an input
    SetInput(u"note", u"x");   // not an input either
    const auto body = Body();
    // The closing tag is part of the search, so one more event, from the second login field or
    // from the note, would make it fail.
    EXPECT_NE(body.find(u"<P id=\"log\">login=pilot;change;password=s3cret;change;</P>"),
              std::u16string::npos)
        << text::Utf16ToUtf8(body);
    EXPECT_NE(body.find(u"<DIV id=\"box\">not an input</DIV><TEXTAREA name=\"note\">n</TEXTAREA>"),
              std::u16string::npos);
}

// The page's title getter returns FAKE and its getElementsByTagName an empty list, so a read that
// went through the page's own objects would fail here.
TEST_F(BridgeTest, PageScriptsCannotChangeWhatIsRead) {
    ASSERT_TRUE(Load(Url("/hostile")));
    EXPECT_EQ(Title(), u"real");
    EXPECT_NE(Body().find(u"<P>kept</P>"), std::u16string::npos);
}

// Covers a normal page, a 404 that has a body, and a port where nobody listens. The 500 ms after
// the first report give a duplicate time to arrive.
TEST_F(BridgeTest, DocumentCompleteOncePerLoadAlsoForFailures) {
    for (const auto& url : {Url("/title"), Url("/missing"),
                            "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"}) {
        SCOPED_TRACE(url);
        completed = 0;
        // Widening char by char is enough because these addresses are plain ASCII.
        bridge->NavigateTo(std::u16string(url.begin(), url.end()));
        EXPECT_EQ(completed, 0) << "never from inside NavigateTo";
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed > 0; }, 15000));
        QTest::qWait(500);
        EXPECT_EQ(completed, 1);
    }
    EXPECT_NE(Body().size(), 0u) << "an error page is still a page";
}

TEST_F(BridgeTest, EmptyAddressShowsABlankPage) {
    ASSERT_TRUE(Load(Url("/title")));
    ASSERT_TRUE(Load(""));
    EXPECT_EQ(Location(), u"about:blank");
    EXPECT_EQ(Body(), u"");
}

TEST_F(BridgeTest, AReadThatGetsNoAnswerFailsInsteadOfHanging) {
    ASSERT_TRUE(Load(Url("/busy")));
    // Gives the page's 50 ms timer time to fire, so the read meets a script that is already
    // looping.
    QTest::qWait(200);
    bridge->SetReadTimeout(1500);
    EXPECT_THROW(Body(), browser::BridgeError);
}

// The busy page keeps the read from being answered, so it is still waiting when the timer deletes
// the page at 300 ms. The timer can fire only because the waiting read lets events run. The
// message is checked to see that the closed page is named as the cause.
TEST_F(BridgeTest, AReadOnADestroyedPageFails) {
    ASSERT_TRUE(Load(Url("/busy")));
    QTest::qWait(200);
    QTimer::singleShot(300, [this] { delete view->page(); });
    try {
        Body();
        FAIL() << "no error";
    } catch (const browser::BridgeError& e) {
        EXPECT_NE(std::string(e.what()).find("закрыта"), std::string::npos) << e.what();
    }
}

// How each load ended, as the bot is told: the bot decides from this what to try again.
TEST_F(BridgeTest, EachLoadIsReportedWithHowItEnded) {
    using Kind = browser::LoadOutcome::Kind;
    // Offscreen a page takes one to two seconds, the first of a fresh engine (it starts the
    // render process) longer: one page comes before the cases, and the watchdog leaves a
    // page room yet ends the hanging one (10 s) well before it would end by itself.
    ASSERT_TRUE(Load(Url("/target")));
    bridge->SetWatchdog(5000);
    struct Case {
        std::string url;
        Kind kind;
        int status;
    };
    // The status is the server's where a response ended the load, and 0 for the refused connection
    // and for the load the watchdog ended.
    const Case cases[] = {
        {Url("/title"), Kind::Succeeded, 200},
        {Url("/unavailable"), Kind::Failed, 503},
        {Url("/missing"), Kind::Failed, 404},
        {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/", Kind::Failed, 0},
        {Url("/hang"), Kind::NeverCompleted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        loads.clear();
        // The 10 s limit lies above the 5 s watchdog, so the report on the hanging page comes
        // while Load still waits.
        ASSERT_TRUE(Load(c.url, 10000));
        QTest::qWait(300);
        ASSERT_EQ(loads.size(), 1u) << "told once";
        EXPECT_EQ(loads[0].kind, c.kind);
        EXPECT_EQ(loads[0].httpStatus, c.status);
        EXPECT_TRUE(loads[0].byBot);
        EXPECT_FALSE(loads[0].url.empty());
    }
}

TEST_F(BridgeTest, ANavigationReplacedByTheNextOneAndThePagesOwnAreToldApart) {
    using Kind = browser::LoadOutcome::Kind;
    loads.clear();
    // Asked for through the bridge directly, so that the test goes on while this load hangs and
    // the next one can replace it.
    bridge->NavigateTo(text::Utf8ToUtf16(Url("/hang")));
    QTest::qWait(300);
    ASSERT_TRUE(Load(Url("/title")));
    QTest::qWait(300);
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back().kind, Kind::Succeeded);
    EXPECT_TRUE(loads.back().byBot) << "the load that replaced it is the bot's too";
    EXPECT_EQ(loads.back().title, u"Аэропорт — Вход");
    // With a single report the loop does not run: the replaced navigation need not be reported,
    // but if it is, it must be as Superseded.
    for (std::size_t i = 0; i + 1 < loads.size(); ++i)
        EXPECT_EQ(loads[i].kind, Kind::Superseded);

    // The page goes elsewhere by itself: that load is not the bot's.
    loads.clear();
    ASSERT_TRUE(Load(Url("/moves")));
    // The page changes its address 100 ms after its script runs, so a second report is waited for:
    // first the bot's load, then the page's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.size() >= 2; }, 10000));
    EXPECT_TRUE(loads[0].byBot);
    EXPECT_FALSE(loads[1].byBot);
    EXPECT_EQ(text::Utf16ToUtf8(loads[1].url), Url("/target"));
}

TEST_F(BridgeTest, AnEndedRenderProcessIsToldAndTheNextLoadWorks) {
    using Kind = browser::LoadOutcome::Kind;
    ASSERT_TRUE(Load(Url("/title")));
    // Taken before the kill, and checked to be above 0, because kill with 0 would signal the
    // test's own process group.
    const auto pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    loads.clear();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.empty(); }, 10000));
    EXPECT_EQ(loads[0].kind, Kind::RendererGone);
    ASSERT_TRUE(Load(Url("/target")));
    EXPECT_EQ(Body(), u"target");
}

// Between cycles with the window hidden the page is let go with its render process; the
// bot's next navigation wakes it, and the page it showed (here a game action) is never
// asked for again, neither then nor when the window shows the page.
TEST_F(BridgeTest, ARestingPageIsLetGoAndNeverReloadsWhatItShowed) {
    using Kind = browser::LoadOutcome::Kind;
    for (const bool wokenByTheBot : {true, false}) {
        SCOPED_TRACE(wokenByTheBot ? "woken by a navigation" : "woken for the window");
        ASSERT_TRUE(Load(Url("/action")));
        // The window is still visible here, so this request to rest must have no effect; the one
        // after hide() must.
        bridge->Rest();
        QTest::qWait(300);
        EXPECT_FALSE(bridge->Resting()) << "a page on the screen stays live";
        view->hide();
        // The baseline is taken after the load that legitimately raised the count, so any further
        // request for the page breaks the equality below.
        const int actions = site->Actions();
        // Read while the page is live, since the process has to be looked for after the page has
        // let go of it.
        const auto renderer = view->page()->renderProcessPid();
        ASSERT_GT(renderer, 0);
        loads.clear();
        bridge->Rest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->Resting(); }, 10000));
        // Signal 0 sends nothing and only asks whether the process exists; a non-zero result means
        // it can no longer be found.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(renderer), 0) != 0; }, 10000))
            << "the render process is gone";
        QTest::qWait(300);
        EXPECT_TRUE(loads.empty()) << "the blank page and the rest are nobody's loads";

        if (wokenByTheBot) {
            ASSERT_TRUE(Load(Url("/title")));
            QTest::qWait(300);
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_EQ(loads[0].kind, Kind::Succeeded);
            EXPECT_TRUE(loads[0].byBot);
            EXPECT_EQ(loads[0].title, u"Аэропорт — Вход");
        } else {
            bridge->Wake();
            view->show();
            QTest::qWait(1000);
            EXPECT_TRUE(loads.empty());
            EXPECT_FALSE(bridge->Resting());
        }
        EXPECT_EQ(site->Actions(), actions) << "what the page showed is not asked for again";
        // Restores the visible window, which the next round needs for its first check that a page
        // on the screen does not rest.
        view->show();
    }

    // Woken on its way to rest, or twice over, and a navigation asked for meanwhile: one
    // report, the bot's, of the page asked for; the bridge rests again afterwards.
    struct Race {
        const char* name;
        bool restFirst;     // the page is at rest before the race
        bool navigateFirst; // the bot's navigation before the window's wake
    } races[] = {
        {"woken while clearing, then a navigation", false, false},
        {"a navigation while clearing, then woken", false, true},
        {"a navigation while waking, then woken again", true, true},
        {"woken, then a navigation while waking", true, false},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.name);
        view->hide();
        ASSERT_TRUE(Load(Url("/action")));
        const int actions = site->Actions();
        bridge->Rest();
        // Without this wait the calls below arrive while the bridge is still clearing the page, as
        // no events have run since Rest().
        if (race.restFirst) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->Resting(); }, 10000));
        }
        // Drops the report of the /action load, so the one counted below can only come from the
        // race.
        loads.clear();
        if (race.navigateFirst) {
            bridge->NavigateTo(text::Utf8ToUtf16(Url("/title")));
            bridge->Wake();
        } else {
            bridge->Wake();
            bridge->NavigateTo(text::Utf8ToUtf16(Url("/title")));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.empty(); }, 15000));
        // Leaves time for a second report, such as one for the blank page or for a load started
        // twice.
        QTest::qWait(500);
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].kind, Kind::Succeeded);
        EXPECT_TRUE(loads[0].byBot);
        EXPECT_EQ(loads[0].title, u"Аэропорт — Вход");
        EXPECT_EQ(site->Actions(), actions);
        EXPECT_FALSE(bridge->Resting());
        bridge->Rest();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bridge->Resting(); }, 10000)) << "rests again";
        // Leaves the bridge awake and the window shown, so each race starts from the same state.
        bridge->Wake();
        view->show();
    }
}

// Scripts see the three dialogs in order, so the log is checked by position: the alert's text
// first, then the confirm and the prompt, both logged as cancelled.
TEST_F(BridgeTest, PageDialogsAreLoggedAndAnsweredWithoutAPerson) {
    std::vector<std::string> logged;
    bridge->OnLog = [&](const std::string& text) { logged.push_back(text); };
    ASSERT_TRUE(Load(Url("/dialogs")));
    EXPECT_NE(Body().find(u"done"), std::u16string::npos) << "the page's script went on";
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("«a»"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("отмена"), std::string::npos) << logged[1];
    EXPECT_NE(logged[2].find("отмена"), std::string::npos) << logged[2];
}
