#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarmaq::sim {

// Game time in seconds since the simulator started (scaled by --time-scale).
using GameClock = std::function<double()>;

struct ModelOptions {
    std::uint32_t seed = 1;
    int firms = 6;
    double firmPeriodMin = 120, firmPeriodMax = 360; // game seconds until a firm is ready again
    double arrivalMin = 60, arrivalMax = 180;        // game seconds between transit arrivals
    int maxWaiting = 15;
    int acceptPerPress = 5; // aircraft one press of "accept all" takes in (a runway's worth)
    double landingSeconds = 25;
    int maxAwards = 3;
    double keyChance = 0.35;
};

// One player's airport. Not thread-safe: the server holds its lock around every call.
class Airport {
public:
    Airport(const ModelOptions& options, std::mt19937& rng, double now);

    // What the pages show at a given moment.
    int FirmsReady(double now);
    int Waiting(double now);
    bool RewardOffered(double now);
    int Rewarded() const { return rewarded_; }
    int Fueled() const { return fueled_; }
    int Boarded() const { return boarded_; }
    int Landing(double now);
    int Landed(double now);

    // The actions behind the links; each returns what happened, for the page's message.
    int CollectProfit(double now);
    int AcceptTransits(double now);
    // Starts the award sequence; the first award is drawn at once.
    std::string TakeReward(double now);
    std::string NextAward();
    int Fuel();
    int Board();
    int Send();

    // Test control.
    void SetFirmsReady(int count, double now);
    void SetWaiting(int count, double now);
    void SetNextAwards(std::vector<bool> keys); // one entry per award: a key or not
    void LandNow();
    // Aircraft an earlier chain left standing at one step (landed and waiting for the
    // reward, rewarded, fuelled, boarded): counted as accepted, as they once were.
    enum class Left { Landed, Rewarded, Fueled, Boarded };
    void LeaveOnRunways(Left step, int count);

    // Figures for the state endpoint.
    int profitCollected = 0;
    int transitsAccepted = 0;
    int transitsSent = 0;
    int keysFound = 0;
    int awardsFound = 0;
    // How often each action was asked for ("profit", "allow", ... "start").
    std::map<std::string, int> actionsAsked;

private:
    void Advance(double now);
    double Draw(double lo, double hi);

    const ModelOptions& options_;
    std::mt19937& rng_;
    std::vector<double> firmReadyAt_;
    int waiting_ = 0;
    double nextArrival_ = 0;
    struct Batch {
        int count;
        double landsAt;
    };
    std::deque<Batch> landing_; // in the order they were accepted
    int landed_ = 0;
    int rewarded_ = 0;
    int fueled_ = 0;
    int boarded_ = 0;
    std::vector<bool> awards_; // the rest of the running award sequence
    std::optional<std::vector<bool>> scriptedAwards_;
};

} // namespace tarmaq::sim
