#pragma once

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

// What the bot needs of the embedded browser. Every call is made on the UI thread.
class Bridge {
public:
    virtual ~Bridge() = default;

    // Starts the load and returns at once; errors are dropped. The document-complete
    // event of the load is never delivered from inside this call.
    virtual void NavigateTo(const std::u16string& url) = 0;

    // A late-bound read along a path of property names starting at the window:
    // {"document", "title"} or {"document", "body", "innerHTML"}. Throws BridgeError when
    // a step cannot be read.
    virtual std::u16string ReadDocumentProperty(const std::vector<std::u16string>& path) = 0;

    // The address of the document now shown. Throws BridgeError when it cannot be read.
    virtual std::u16string ReadLocationUrl() = 0;

    // Sets the value of the first element of that name when it is an input; otherwise
    // does nothing. Throws BridgeError only when there is no document at all.
    virtual void SetInputValue(const std::u16string& name, const std::u16string& value) = 0;

    // Raised once for every finished top-level load, failed loads and error pages
    // included.
    std::function<void()> OnDocumentComplete;
};

} // namespace tarmaq::browser
