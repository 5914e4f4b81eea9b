#pragma once

#include "Bridge.h"
#include "EventGate.h"

namespace tarmaq::bot {

// The bridge as the phases use it: a read that returns into a run that is over ends the
// handler there, so nothing of a stopped run acts on what it read.
class RunBridge : public browser::Bridge {
public:
    RunBridge(browser::Bridge& inner, const EventGate& gate) : inner_(inner), gate_(gate) {}

    void NavigateTo(const std::u16string& url) override { inner_.NavigateTo(url); }
    std::u16string ReadDocumentProperty(const std::vector<std::u16string>& path) override {
        auto value = inner_.ReadDocumentProperty(path);
        gate_.EndIfRunIsOver();
        return value;
    }
    std::u16string ReadLocationUrl() override {
        auto value = inner_.ReadLocationUrl();
        gate_.EndIfRunIsOver();
        return value;
    }
    void SetInputValue(const std::u16string& name, const std::u16string& value) override {
        inner_.SetInputValue(name, value);
        gate_.EndIfRunIsOver();
    }
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override {
        inner_.SetRedirectFence(std::move(allows));
    }
    void ForgetSession() override { inner_.ForgetSession(); }

private:
    browser::Bridge& inner_;
    const EventGate& gate_;
};

} // namespace tarmaq::bot
