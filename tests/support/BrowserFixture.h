#pragma once

// A real QWebEngineView with the bot's bridge, for tests against pages on loopback.

#include "Task.h"
#include "WebEngineBridge.h"
#include "WebEngineSetup.h"

#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarmaq::test {

// Waits in the test's own loop for the answer of a read: its value, or its error thrown.
inline std::u16string AnswerOf(const std::function<void(browser::ReadCallback)>& read,
                               int timeoutMs = 60000) {
    auto answer = std::make_shared<std::optional<browser::ReadAnswer>>();
    read([answer](browser::ReadAnswer a) { *answer = std::move(a); });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, timeoutMs))
        throw std::runtime_error("the read never answered");
    if ((*answer)->error)
        std::rethrow_exception((*answer)->error);
    return (*answer)->value;
}

// Runs a task of the bot's to its end, waiting in the test's own loop: what it returned, or
// its exception.
template <typename T> T Finish(bot::Task<T> task, int timeoutMs = 60000) {
    task.Start(nullptr);
    if (!QTest::qWaitFor([&] { return task.Done(); }, timeoutMs))
        throw std::runtime_error("the task never ended");
    return task.Result();
}

struct BrowserFixture : ::testing::Test {
    std::unique_ptr<QWebEngineView> view = std::make_unique<QWebEngineView>();
    std::unique_ptr<browser::WebEngineBridge> bridge =
        std::make_unique<browser::WebEngineBridge>(view.get());
    int completed = 0;
    std::vector<browser::LoadOutcome> loads; // how each load ended, in order

    BrowserFixture() {
        browser::ShowPageIn(*bridge, *view);
        view->resize(800, 600);
        view->show(); // a hidden page's timers are throttled
        bridge->OnDocumentComplete = [this](const browser::LoadOutcome& load) {
            ++completed;
            loads.push_back(load);
        };
    }
    ~BrowserFixture() override {
        bridge.reset();
        view.reset();
    }

    // Navigates and waits for the document-complete event; false on a time-out.
    bool Load(const std::string& url, int timeoutMs = 15000) {
        const int before = completed;
        bridge->NavigateTo(std::u16string(url.begin(), url.end()));
        return QTest::qWaitFor([&] { return completed > before; }, timeoutMs);
    }
    std::u16string Read(const std::vector<std::u16string>& path) {
        return AnswerOf([&](browser::ReadCallback answer) {
            bridge->ReadDocumentProperty(path, std::move(answer));
        });
    }
    std::u16string Body() { return Read({u"document", u"body", u"innerHTML"}); }
    std::u16string Title() { return Read({u"document", u"title"}); }
    std::u16string Location() {
        return AnswerOf(
            [&](browser::ReadCallback answer) { bridge->ReadLocationUrl(std::move(answer)); });
    }
    void SetInput(const std::u16string& name, const std::u16string& value) {
        AnswerOf([&](browser::ReadCallback done) {
            bridge->SetInputValue(name, value, std::move(done));
        });
    }
};

} // namespace tarmaq::test
