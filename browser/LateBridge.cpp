/*
 * Until a bridge exists, the fence and the latest rest or wake request are kept here; Make()
 * creates the bridge, hooks its events and hands these over.
 */
#include "LateBridge.h"

namespace tarmaq::browser {

LateBridge::~LateBridge() {
    LetGo();
}

void LateBridge::LetGo() {
    // With this empty, Make() throws std::bad_function_call until MakeBy supplies another.
    make_ = nullptr;
    if (!real_)
        return;
    // Both handlers capture this, which the other bridge may outlive.
    real_->OnDocumentComplete = nullptr;
    real_->OnLog = nullptr;
    real_ = nullptr;
}

Bridge& LateBridge::Make() {
    if (real_)
        return *real_;
    Bridge& made = make_();
    real_ = &made;
    // The events are read at the moment they are raised: whoever sets them later on this
    // bridge is heard.
    made.OnDocumentComplete = [this](const LoadOutcome& load) {
        if (OnDocumentComplete)
            OnDocumentComplete(load);
    };
    made.OnLog = [this](const std::string& text) {
        if (OnLog)
            OnLog(text);
    };
    // Handed over before Make() returns, so the navigation that caused the making is already
    // fenced.
    if (fence_)
        made.SetRedirectFence(fence_);
    if (restAsked_)
        made.Rest();
    return made;
}

void LateBridge::SetRedirectFence(std::function<bool(const std::u16string&)> allows) {
    if (real_)
        real_->SetRedirectFence(std::move(allows));
    else
        fence_ = std::move(allows);
}

void LateBridge::Rest() {
    if (real_)
        real_->Rest();
    else
        restAsked_ = true;
}

void LateBridge::Wake() {
    if (real_)
        real_->Wake();
    else
        restAsked_ = false;
}

} // namespace tarmaq::browser
