#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarmaq::browser {

// A read of the page that could not be made: a property that does not exist, a page that
// never answered or was destroyed.
class BridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that found no page to read: the document or its body is missing because the load
// was cut short (a dropped connection). The load failed; the page is not wrong.
class PageNotLoadedError : public BridgeError {
public:
    using BridgeError::BridgeError;
};

// How a top-level load ended, as the engine reported it.
struct LoadOutcome {
    enum class Kind {
        Succeeded,      // the page is there (an HTTP error page with a body included)
        Failed,         // a network error, or an HTTP status the engine counts as failure
        NeverCompleted, // no end of the load within the watchdog time
        RendererGone,   // the page's render process ended (crashed, killed, out of memory)
        Superseded,     // stopped because another navigation replaced it
    };
    Kind kind = Kind::Succeeded;
    int httpStatus = 0;   // 0 when the answer had none (a network error)
    bool byBot = true;    // the load of one of the bot's own navigations, not a click in the view
    std::u16string url;   // the address shown after redirects
    std::u16string title; // the page's title
    std::string error;    // the engine's own words for a failure, for the log
};

// What a read of the page gave: the text read, or the error that made it fail (a
// BridgeError).
struct ReadAnswer {
    std::u16string value;
    std::exception_ptr error;
};
// Where a read's answer goes: called once, at once or later from the event loop.
using ReadCallback = std::function<void(ReadAnswer)>;

// What the bot needs of the embedded browser. Every call is made on the UI thread, and
// none waits: a read answers through its callback.
class Bridge {
public:
    virtual ~Bridge() = default;

    // Starts the load and returns at once; errors are dropped. The document-complete
    // event of the load is never delivered from inside this call.
    virtual void NavigateTo(const std::u16string& url) = 0;

    // A late-bound read along a path of property names starting at the window:
    // {"document", "title"} or {"document", "body", "innerHTML"}. Answers BridgeError when
    // a step cannot be read.
    virtual void ReadDocumentProperty(const std::vector<std::u16string>& path,
                                      ReadCallback answer) = 0;

    // The address of the document now shown. Answers BridgeError when it cannot be read.
    virtual void ReadLocationUrl(ReadCallback answer) = 0;

    // Sets the value of the first element of that name when it is an input; otherwise
    // does nothing. Answers (with no value) BridgeError only when there is no document at
    // all.
    virtual void SetInputValue(const std::u16string& name, const std::u16string& value,
                               ReadCallback done) = 0;

    // Where a redirect of the bot's own navigation may lead; one that leads elsewhere is
    // not followed and the load fails.
    virtual void SetRedirectFence(std::function<bool(const std::u16string&)> allows) = 0;

    // Forgets what earlier ways in left in the browser (cookies, cached answers, storage):
    // the next navigation's requests go out as a fresh browser's would.
    virtual void ForgetSession() = 0;

    // Between cycles, with the window hidden, the page may be let go until Wake or the
    // next navigation, which wakes it first; a woken page is blank. A browser that keeps
    // nothing worth letting go never rests.
    virtual void Rest() {}
    virtual void Wake() {}
    virtual bool Resting() const { return false; }

    // Raised once for every finished top-level load, failed loads and error pages
    // included, with how it ended.
    std::function<void(const LoadOutcome&)> OnDocumentComplete;
    // Things the page did that a person would otherwise have had to answer (a dialog).
    std::function<void(const std::string& utf8)> OnLog;
};

} // namespace tarmaq::browser
