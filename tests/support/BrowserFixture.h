#pragma once

// A real QWebEngineView with the bot's bridge, for tests against pages on loopback.

#include "WebEngineBridge.h"
#include "WebEngineSetup.h"

#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarmaq::test {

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
    std::u16string Body() {
        return bridge->ReadDocumentProperty({u"document", u"body", u"innerHTML"});
    }
    std::u16string Title() { return bridge->ReadDocumentProperty({u"document", u"title"}); }
};

} // namespace tarmaq::test
