/*
 * Lets the bot report to one BotListener while several hear it. Each event override hands its
 * arguments to Each, which makes the same call on the registered listeners one after another on
 * the caller's stack. An event added to BotListener needs an override here as well: without one
 * the base's empty body runs and no listener hears of it.
 */
#pragma once

#include "BotListener.h"

#include <vector>

namespace tarmaq::bot {

// Tells every listener added, in the order added.
class BotListeners : public BotListener {
public:
    // The address is kept, not a copy, so the listener must outlive its registration. Nothing
    // checks for duplicates: a listener added twice is told twice.
    void Add(BotListener& listener) { listeners_.push_back(&listener); }
    // Takes out each entry for this listener, so one call undoes a double Add; a listener that was
    // never added changes nothing. The others keep their order.
    void Remove(BotListener& listener) { std::erase(listeners_, &listener); }

    void CycleBegun(CycleStart how, WayIn way) override {
        Each(&BotListener::CycleBegun, how, way);
    }
    void WayInBegun(WayIn way, const std::u16string& login) override {
        Each(&BotListener::WayInBegun, way, login);
    }
    void WaitingForLogin() override { Each(&BotListener::WaitingForLogin); }
    void OutsideWorkingHours() override { Each(&BotListener::OutsideWorkingHours); }
    void CountRead(Section section, int count, bool enough) override {
        Each(&BotListener::CountRead, section, count, enough);
    }
    void ProfitCollected() override { Each(&BotListener::ProfitCollected); }
    void Accepted() override { Each(&BotListener::Accepted); }
    void TransitWaitArmed() override { Each(&BotListener::TransitWaitArmed); }
    void RewardTaken() override { Each(&BotListener::RewardTaken); }
    void AwardAsked(bool key) override { Each(&BotListener::AwardAsked, key); }
    void Fuelled() override { Each(&BotListener::Fuelled); }
    void Boarded() override { Each(&BotListener::Boarded); }
    void Sent() override { Each(&BotListener::Sent); }
    void LeftChainTakenOn(Step step) override { Each(&BotListener::LeftChainTakenOn, step); }
    void LoadFailed(const std::u16string& reason, int retryInMs) override {
        Each(&BotListener::LoadFailed, reason, retryInMs);
    }
    void LoggingInAgain() override { Each(&BotListener::LoggingInAgain); }
    void LeftForMainTick() override { Each(&BotListener::LeftForMainTick); }
    void ErrorShown(const std::string& utf8Message) override {
        Each(&BotListener::ErrorShown, utf8Message);
    }
    void Stopped() override { Each(&BotListener::Stopped); }
    void LoginRefused() override { Each(&BotListener::LoginRefused); }
    void PageChanged(const std::u16string& path, const std::u16string& marker,
                     const std::u16string& copy) override {
        Each(&BotListener::PageChanged, path, marker, copy);
    }
    void PagesAsExpected() override { Each(&BotListener::PagesAsExpected); }
    void StatusSaid(const Status& status) override { Each(&BotListener::StatusSaid, status); }
    void KeysCounted(const std::u16string& text) override { Each(&BotListener::KeysCounted, text); }
    void HintSet(const std::u16string& text) override { Each(&BotListener::HintSet, text); }
    void UserNotified(const std::u16string& text) override {
        Each(&BotListener::UserNotified, text);
    }
    void Noted(const std::u16string& text) override { Each(&BotListener::Noted, text); }
    void ErrorReported(const std::string& utf8Message) override {
        Each(&BotListener::ErrorReported, utf8Message);
    }

private:
    // Params come from the member pointer and Args from the call, deduced apart, so a const
    // reference parameter and a plain string argument need not match exactly.
    template <typename... Params, typename... Args>
    void Each(void (BotListener::*call)(Params...), Args&&... args) {
        // The arguments go on as lvalues, without std::forward, as a later listener needs them
        // intact. A listener must not call Add or Remove from inside its call: changing the vector
        // would invalidate this loop's iterators. An exception from one listener leaves those
        // after it untold.
        for (BotListener* listener : listeners_)
            (listener->*call)(args...);
    }

    // Not owned: destroying this object leaves the listeners alone.
    std::vector<BotListener*> listeners_;
};

} // namespace tarmaq::bot
