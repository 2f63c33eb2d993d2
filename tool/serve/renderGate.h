// Internal to serve/: the renders' queue, fair between clients, each request
// watched as it waits and runs.
#ifndef COOLWARM_TOOL_SERVE_RENDERGATE_H
#define COOLWARM_TOOL_SERVE_RENDERGATE_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace cwtool {
namespace lookdev {

// Renders take turns. A new request from a named client supersedes that
// client's queued ones and cancels its running one, so an interactive page is
// never behind itself; requests without a name (scripts) never supersede
// anything. The cheapest waiting request goes first (the oldest among equals,
// and any that has waited past `agedAfter` before all), and a cheap one may
// run beside a costly one already running, so that a preview never waits out
// another client's long render; the costly one gives way (pauses between its
// pieces) while it does. A request that waits too long, or finds the
// queue full, gives up as Busy; one whose client has gone is dropped.
class RenderGate {
public:
    enum Outcome { Done, SupersededQueued, SupersededRunning, Busy, Departed };

    // Cost: pixels times samples. Up to this, a request may run beside a
    // costlier one.
    static constexpr double kSmallCost = 1.0e6;

    // What a client's latest request is doing, for the page's progress bar.
    struct Status {
        bool known = false;   // the client has a request waiting or running
        bool running = false;
        int ahead = 0;        // requests running or to go before it
        int done = 0, total = 0;  // tiles, while running
    };

    // One request: who asks, what it costs, and how to tell that its client
    // has gone (checked while it waits).
    struct Ask {
        std::string client;
        double cost = 0.0;
        std::function<bool()> departed;
    };

    explicit RenderGate(std::size_t maxQueued = 8, std::chrono::milliseconds maxWait = std::chrono::seconds(30),
                        std::chrono::milliseconds agedAfter = std::chrono::seconds(5))
        : maxQueued_(maxQueued), maxWait_(maxWait), agedAfter_(agedAfter)
    {
    }

    template <class Work>
    Outcome run(const std::string& client, Work work)
    {
        return run(Ask{client, 0.0, {}}, [&](std::atomic<bool>& cancel, Progress&) { work(cancel); });
    }

    // Progress: where the work reports the tiles done, for status(), and
    // learns when to give way: true while a cheap request runs beside it.
    struct Progress {
        std::atomic<int> done{0}, total{0};
        std::atomic<bool> giveWay{false};
        void operator()(int d, int t)
        {
            done.store(d);
            total.store(t);
        }
    };

    // Runs work(cancel, progress) in its turn.
    template <class Work>
    Outcome run(const Ask& ask, Work work)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ask.client.empty())
            supersede(ask.client);
        // A named client's own superseded requests leave the queue as they
        // wake; every unnamed one counts.
        const std::size_t others = std::count_if(queue_.begin(), queue_.end(), [&](const Ticket& t) {
            return !t.running && (ask.client.empty() || t.client != ask.client);
        });
        if (others >= maxQueued_)
            return Busy;
        const auto me = queue_.emplace(queue_.end());
        me->client = ask.client;
        me->cost = ask.cost;
        me->since = Clock::now();
        me->order = ++arrivals_;
        const Outcome waited = waitTurn(lock, me, ask);
        if (waited != Done) {
            queue_.erase(me);
            changed_.notify_all();
            return waited;
        }
        me->running = true;
        shareProcessors();
        lock.unlock();
        struct Release {
            RenderGate& gate;
            std::list<Ticket>::iterator me;
            ~Release()
            {
                std::lock_guard<std::mutex> l(gate.mutex_);
                gate.queue_.erase(me);
                gate.shareProcessors();
                gate.changed_.notify_all();
            }
        } release{*this, me};
        work(me->cancel, me->progress);
        return me->cancel.load() ? SupersededRunning : Done;
    }

    // Cancels a named client's requests, waiting and running.
    void cancel(const std::string& client)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!client.empty())
            supersede(client);
    }

    Status status(const std::string& client)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Status s;
        const Ticket* latest = nullptr;
        for (const Ticket& t : queue_)
            if (!client.empty() && t.client == client && !t.superseded && !t.cancel.load())
                latest = &t;
        if (!latest)
            return s;
        s.known = true;
        s.running = latest->running;
        s.done = latest->progress.done.load();
        s.total = latest->progress.total.load();
        if (!s.running)
            for (const Ticket& t : queue_)
                if (&t != latest && !t.superseded && (t.running || before(t, *latest)))
                    ++s.ahead;
        return s;
    }

    // Cancels everything, for shutting down.
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (Ticket& t : queue_)
            t.cancel.store(true);
        changed_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Ticket {
        std::string client;
        double cost = 0.0;
        Clock::time_point since;
        std::uint64_t order = 0;
        bool running = false, superseded = false;
        std::atomic<bool> cancel{false};
        Progress progress;
    };

    void supersede(const std::string& client)
    {
        for (Ticket& t : queue_)
            if (t.client == client) {
                t.superseded = true;
                t.cancel.store(true);
            }
        changed_.notify_all();
    }

    // Whether waiting request a goes before waiting request b.
    bool before(const Ticket& a, const Ticket& b) const
    {
        const Clock::time_point now = Clock::now();
        const bool agedA = now - a.since >= agedAfter_, agedB = now - b.since >= agedAfter_;
        if (agedA != agedB)
            return agedA;
        if (!agedA && a.cost != b.cost)
            return a.cost < b.cost;
        return a.order < b.order;
    }

    // Costly running requests give way while a cheap one runs.
    void shareProcessors()
    {
        const bool cheapRunning = std::any_of(queue_.begin(), queue_.end(), [](const Ticket& t) {
            return t.running && t.cost <= kSmallCost;
        });
        for (Ticket& t : queue_)
            if (t.running && t.cost > kSmallCost)
                t.progress.giveWay.store(cheapRunning);
    }

    // Whether the waiting ticket may start now: it goes first of the waiting,
    // and nothing runs, or only one costly render does and it is cheap.
    bool mayStart(const Ticket& me) const
    {
        int running = 0;
        bool costlyRunning = false;
        for (const Ticket& t : queue_) {
            if (t.running) {
                ++running;
                costlyRunning = costlyRunning || t.cost > kSmallCost;
            } else if (&t != &me && !t.superseded && before(t, me)) {
                return false;
            }
        }
        return running == 0 || (running == 1 && costlyRunning && me.cost <= kSmallCost);
    }

    Outcome waitTurn(std::unique_lock<std::mutex>& lock, std::list<Ticket>::iterator me, const Ask& ask)
    {
        const Clock::time_point deadline = Clock::now() + maxWait_;
        for (;;) {
            if (me->superseded || stopping_)
                return SupersededQueued;
            if (mayStart(*me))
                return Done;
            if (Clock::now() >= deadline)
                return Busy;
            if (ask.departed) {
                lock.unlock();
                const bool gone = ask.departed();
                lock.lock();
                if (gone)
                    return Departed;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    const std::size_t maxQueued_;
    const std::chrono::milliseconds maxWait_, agedAfter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Ticket> queue_;  // waiting and running, in the order they came
    std::uint64_t arrivals_ = 0;
    bool stopping_ = false;
};

}  // namespace lookdev
}  // namespace cwtool

#endif
