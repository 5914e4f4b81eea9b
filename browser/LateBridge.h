#pragma once

// A bridge made on first need: the window comes up before the engine behind it is made.

#include "Bridge.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarmaq::browser {

// Stands for the bridge that `make` returns, which is made at Make() or at the first call
// that needs a page (a navigation or a read waits for it to be made). Until then there is
// no page: it counts as one let go, and a rest or a wake asked meanwhile is carried over.
// What is set on it (the fence, the two events) reaches the bridge it stands for.
class LateBridge : public Bridge {
public:
    explicit LateBridge(std::function<Bridge&()> make = {}) : make_(std::move(make)) {}
    // How the bridge is made, for a LateBridge made before whoever shows its page (a
    // session made before its window).
    void MakeBy(std::function<Bridge&()> make) { make_ = std::move(make); }
    // The bridge it stands for goes (with the window that made it): no event of that one's
    // reaches this one any more, and none is made again.
    void LetGo();
    // The bridge it stands for may outlive it: no event of that one's reaches it then.
    ~LateBridge() override;

    bool Made() const { return real_ != nullptr; }
    Bridge& Make();

    void NavigateTo(const std::u16string& url) override { Make().NavigateTo(url); }
    void ReadDocumentProperty(const std::vector<std::u16string>& path,
                              ReadCallback answer) override {
        Make().ReadDocumentProperty(path, std::move(answer));
    }
    void ReadLocationUrl(ReadCallback answer) override {
        Make().ReadLocationUrl(std::move(answer));
    }
    void SetInputValue(const std::u16string& name, const std::u16string& value,
                       ReadCallback done) override {
        Make().SetInputValue(name, value, std::move(done));
    }
    void SetRedirectFence(std::function<bool(const std::u16string&)> allows) override;
    // A bridge not made yet has nothing to forget.
    void ForgetSession() override {
        if (real_)
            real_->ForgetSession();
    }

    void Rest() override;
    void Wake() override;
    bool Resting() const override { return real_ ? real_->Resting() : true; }

private:
    std::function<Bridge&()> make_;
    Bridge* real_ = nullptr;
    std::function<bool(const std::u16string&)> fence_;
    bool restAsked_ = false;
};

} // namespace tarmaq::browser
