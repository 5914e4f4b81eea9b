/*
 * Simulates one player's airport on a clock that the caller passes in. Aircraft go from waiting
 * through landing batches to landed, rewarded, fueled, boarded and sent, each step moved on by its
 * own action. No timer runs: Advance catches up on arrivals and landings when a method that needs
 * them is called, so `now` is expected not to go back. Random draws come from the caller's
 * generator, so the order of calls changes what a seed gives.
 */
#include "GameModel.h"

#include "Pages.h"

#include <algorithm>

namespace tarmaq::sim {

Airport::Airport(const ModelOptions& options, std::mt19937& rng, double now)
    : options_(options), rng_(rng) {
    // With the default 360 this draws from -180 to 360, so about a third of the firms are ready at
    // once.
    for (int i = 0; i < options_.firms; ++i)
        firmReadyAt_.push_back(now + Draw(-options_.firmPeriodMax / 2, options_.firmPeriodMax));
    waiting_ = int(Draw(3, 9));
    nextArrival_ = now + Draw(options_.arrivalMin, options_.arrivalMax);
}

double Airport::Draw(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

void Airport::Advance(double now) {
    // Each arrival is timed from the one before, not from `now`, so a long gap between calls
    // yields all that were due. Those beyond maxWaiting are lost. The periods must be above zero
    // for the loop to end.
    while (nextArrival_ <= now) {
        if (waiting_ < options_.maxWaiting)
            ++waiting_;
        nextArrival_ += Draw(options_.arrivalMin, options_.arrivalMax);
    }
    // Each press's aircraft land on their own time: accepting more does not hold back
    // those already on approach.
    for (auto batch = landing_.begin(); batch != landing_.end();) {
        if (now >= batch->landsAt) {
            landed_ += batch->count;
            batch = landing_.erase(batch);
        } else {
            ++batch;
        }
    }
}

int Airport::FirmsReady(double now) {
    return int(std::count_if(firmReadyAt_.begin(), firmReadyAt_.end(),
                             [now](double t) { return t <= now; }));
}

int Airport::Waiting(double now) {
    Advance(now);
    return waiting_;
}

int Airport::Landing(double now) {
    Advance(now);
    int count = 0;
    for (const auto& batch : landing_)
        count += batch.count;
    return count;
}

int Airport::Landed(double now) {
    Advance(now);
    return landed_;
}

bool Airport::RewardOffered(double now) {
    return Landed(now) > 0;
}

int Airport::CollectProfit(double now) {
    int collected = 0;
    for (auto& t : firmReadyAt_) {
        if (t <= now) {
            ++collected;
            // The new period runs from the collection, so a firm left ready for long earns nothing
            // extra.
            t = now + Draw(options_.firmPeriodMin, options_.firmPeriodMax);
        }
    }
    profitCollected += collected;
    return collected;
}

int Airport::AcceptTransits(double now) {
    Advance(now);
    // With 7 waiting and 5 a press, the first press takes 5 and the next 2; a press that takes
    // none adds no batch.
    const int taken = std::min(waiting_, options_.acceptPerPress);
    waiting_ -= taken;
    if (taken > 0)
        landing_.push_back({taken, now + options_.landingSeconds});
    transitsAccepted += taken;
    return taken;
}

std::string Airport::NextAward() {
    if (awards_.empty())
        return {};
    const bool key = awards_.front();
    awards_.erase(awards_.begin());
    // Awards count when they are handed out, not when drawn, so those dropped by a new TakeReward
    // are never counted.
    ++awardsFound;
    if (key) {
        ++keysFound;
        return U8(game::KeyFoundMark) + " от ангара!";
    }
    return U8(game::FoundMark) + " бонус: 50 монет.";
}

std::string Airport::TakeReward(double now) {
    Advance(now);
    // Added, not assigned: aircraft rewarded earlier but not fueled yet stay in the count.
    rewarded_ += landed_;
    landed_ = 0;
    if (scriptedAwards_) {
        // A scripted list serves one reward only; the next one is drawn again.
        awards_ = *scriptedAwards_;
        scriptedAwards_.reset();
    } else {
        awards_.clear();
        // The cast cuts the fraction off, so a draw from 0 to 4 gives 0 to 3 awards with maxAwards
        // at 3. At 0 the answer is an empty text.
        const int count = int(Draw(0, options_.maxAwards + 1));
        for (int i = 0; i < count; ++i)
            awards_.push_back(Draw(0, 1) < options_.keyChance);
    }
    return NextAward();
}

int Airport::Fuel() {
    const int n = rewarded_;
    fueled_ += n;
    rewarded_ = 0;
    return n;
}

int Airport::Board() {
    const int n = fueled_;
    boarded_ += n;
    fueled_ = 0;
    return n;
}

int Airport::Send() {
    const int n = boarded_;
    transitsSent += n;
    boarded_ = 0;
    return n;
}

void Airport::SetFirmsReady(int count, double now) {
    // The firms past `count` are put off by a hundred of the longest periods, 36000 game seconds
    // by default, so none turns ready during a test.
    for (int i = 0; i < int(firmReadyAt_.size()); ++i)
        firmReadyAt_[std::size_t(i)] = i < count ? now : now + options_.firmPeriodMax * 100;
}

void Airport::SetWaiting(int count, double now) {
    Advance(now);
    waiting_ = std::max(0, count);
    nextArrival_ = now + options_.arrivalMax * 100; // no arrivals behind the test's back
}

void Airport::SetNextAwards(std::vector<bool> keys) {
    scriptedAwards_ = std::move(keys);
}

void Airport::LeaveOnRunways(Left step, int count) {
    int& standing = step == Left::Landed     ? landed_
                    : step == Left::Rewarded ? rewarded_
                    : step == Left::Fueled   ? fueled_
                                             : boarded_;
    standing += count;
    // Counted here because these aircraft skip AcceptTransits; otherwise more could be sent than
    // were accepted.
    transitsAccepted += count;
}

void Airport::LandNow() {
    // Only the times change; the next call that runs Advance moves the batches into landed_.
    for (auto& batch : landing_)
        batch.landsAt = 0;
}

} // namespace tarmaq::sim
