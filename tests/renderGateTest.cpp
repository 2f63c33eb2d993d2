// The lookdev server's render queue and kept ray-casting scenes, on their
// own: each client superseding only its own requests, previews beside long
// renders, progress and cancel, a wait that ends as busy, and the scenes kept
// within a memory bound.
#include "rayShelf.h"
#include "renderGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using cwtool::lookdev::RenderGate;
using namespace std::chrono_literals;

namespace {

// Work that runs until cancelled or released, saying when it has started.
struct Blocker {
    std::promise<void> started;
    std::shared_future<void> release;
    void operator()(const std::atomic<bool>& cancel)
    {
        started.set_value();
        while (!cancel.load() && release.wait_for(1ms) != std::future_status::ready) {
        }
    }
};

}  // namespace

TEST(RenderGate, AClientsNewRequestCancelsItsRunningAndQueuedOnes)
{
    RenderGate gate;
    std::promise<void> release;
    Blocker blocker{{}, release.get_future().share()};
    auto started = blocker.started.get_future();
    auto running = std::async(std::launch::async, [&] { return gate.run("a", std::ref(blocker)); });
    started.wait();
    // Queued behind another client's running render, then superseded by "a".
    std::promise<void> release2;
    Blocker other{{}, release2.get_future().share()};
    auto otherStarted = other.started.get_future();
    auto queuedOther = std::async(std::launch::async, [&] { return gate.run("b", std::ref(other)); });
    std::this_thread::sleep_for(50ms);
    auto queued = std::async(std::launch::async, [&] { return gate.run("a", [](const std::atomic<bool>&) {}); });
    std::this_thread::sleep_for(50ms);
    auto newest = std::async(std::launch::async, [&] { return gate.run("a", [](const std::atomic<bool>&) {}); });
    EXPECT_EQ(running.get(), RenderGate::SupersededRunning);
    EXPECT_EQ(queued.get(), RenderGate::SupersededQueued);
    // "b" came before the newest "a" and goes first; "a" then waits for it.
    otherStarted.wait();
    release2.set_value();
    EXPECT_EQ(queuedOther.get(), RenderGate::Done);
    EXPECT_EQ(newest.get(), RenderGate::Done);
    release.set_value();
}

TEST(RenderGate, AnotherClientWaitsItsTurnOrGivesUpAsBusy)
{
    RenderGate gate(2, 200ms);
    std::promise<void> release;
    Blocker blocker{{}, release.get_future().share()};
    auto started = blocker.started.get_future();
    auto running = std::async(std::launch::async, [&] { return gate.run("a", std::ref(blocker)); });
    started.wait();
    // Waiting longer than the gate allows: busy, and the running render goes on.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gate.run("b", [](const std::atomic<bool>&) {}), RenderGate::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    // Two others waiting fill the queue: a third is busy at once.
    auto b = std::async(std::launch::async, [&] { return gate.run("b", [](const std::atomic<bool>&) {}); });
    auto c = std::async(std::launch::async, [&] { return gate.run("c", [](const std::atomic<bool>&) {}); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.run("d", [](const std::atomic<bool>&) {}), RenderGate::Busy);
    release.set_value();
    EXPECT_EQ(running.get(), RenderGate::Done);
    EXPECT_EQ(b.get(), RenderGate::Done);
    EXPECT_EQ(c.get(), RenderGate::Done);
}

TEST(RenderGate, StoppingCancelsTheRunningAndTheQueued)
{
    RenderGate gate;
    std::promise<void> never;
    Blocker blocker{{}, never.get_future().share()};
    auto started = blocker.started.get_future();
    auto running = std::async(std::launch::async, [&] { return gate.run("a", std::ref(blocker)); });
    started.wait();
    auto queued = std::async(std::launch::async, [&] { return gate.run("b", [](const std::atomic<bool>&) {}); });
    std::this_thread::sleep_for(50ms);
    gate.stop();
    EXPECT_EQ(running.get(), RenderGate::SupersededRunning);
    EXPECT_EQ(queued.get(), RenderGate::SupersededQueued);
    EXPECT_EQ(gate.run("c", [](const std::atomic<bool>&) {}), RenderGate::SupersededQueued);
}

namespace {

using Ask = RenderGate::Ask;
using Progress = RenderGate::Progress;

const double kBig = 100.0 * RenderGate::kSmallCost;

// A Blocker for the gate's full form of work, reporting its tiles.
struct Watched {
    Blocker blocker;
    int tiles = 10;
    void operator()(std::atomic<bool>& cancel, Progress& progress)
    {
        progress(tiles / 2, tiles);
        blocker(cancel);
        if (!cancel.load())
            progress(tiles, tiles);
    }
};

}  // namespace

// Scripts name no client: none of theirs supersedes another.
TEST(RenderGate, RequestsWithoutAClientNeverSupersedeEachOther)
{
    RenderGate gate;
    std::promise<void> release;
    Blocker blocker{{}, release.get_future().share()};
    auto started = blocker.started.get_future();
    auto first = std::async(std::launch::async, [&] { return gate.run("", std::ref(blocker)); });
    started.wait();
    auto second = std::async(std::launch::async, [&] { return gate.run("", [](const std::atomic<bool>&) {}); });
    auto third = std::async(std::launch::async, [&] { return gate.run("", [](const std::atomic<bool>&) {}); });
    std::this_thread::sleep_for(50ms);
    gate.cancel("");  // cancels nothing: no client is named
    release.set_value();
    EXPECT_EQ(first.get(), RenderGate::Done);
    EXPECT_EQ(second.get(), RenderGate::Done);
    EXPECT_EQ(third.get(), RenderGate::Done);
}

// A small preview runs beside another client's costly render instead of
// waiting it out; a second costly one waits, and the cheapest waiting goes first.
TEST(RenderGate, APreviewRunsBesideALongRenderAndCheapRequestsGoFirst)
{
    RenderGate gate;
    std::promise<void> release;
    Blocker blocker{{}, release.get_future().share()};
    auto started = blocker.started.get_future();
    std::atomic<bool>* longGivesWay = nullptr;
    auto longOne = std::async(std::launch::async, [&] {
        return gate.run(Ask{"script", kBig, {}}, [&](std::atomic<bool>& c, Progress& p) {
            longGivesWay = &p.giveWay;
            blocker(c);
        });
    });
    started.wait();
    // The long one gives way while the preview runs, and only then.
    EXPECT_FALSE(longGivesWay->load());
    bool gaveWay = false;
    EXPECT_EQ(gate.run(Ask{"page", 480 * 360, {}}, [&](std::atomic<bool>&, Progress& p) {
        gaveWay = longGivesWay->load();
        EXPECT_FALSE(p.giveWay.load());
    }), RenderGate::Done);
    EXPECT_TRUE(gaveWay);
    EXPECT_FALSE(longGivesWay->load());

    // Two more costly ones and a cheaper one wait; the cheaper goes first.
    std::mutex m;
    std::vector<std::string> order;
    auto queued = [&](const std::string& client, double cost) {
        return std::async(std::launch::async, [&, client, cost] {
            return gate.run(Ask{client, cost, {}}, [&, client](std::atomic<bool>&, Progress&) {
                std::lock_guard<std::mutex> l(m);
                order.push_back(client);
            });
        });
    };
    auto b = queued("b", kBig);
    std::this_thread::sleep_for(30ms);
    auto c = queued("c", 2 * kBig);
    std::this_thread::sleep_for(30ms);
    auto d = queued("d", 2 * RenderGate::kSmallCost);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(order.empty()) << "a costly request ran beside another";
    EXPECT_EQ(gate.status("d").ahead, 1) << "behind the running render only";
    EXPECT_EQ(gate.status("c").ahead, 3);
    release.set_value();
    EXPECT_EQ(longOne.get(), RenderGate::Done);
    EXPECT_EQ(b.get(), RenderGate::Done);
    EXPECT_EQ(c.get(), RenderGate::Done);
    EXPECT_EQ(d.get(), RenderGate::Done);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "c"}));
}

// A request that has waited past the ageing time goes before cheaper ones, so
// a stream of previews cannot hold a long render for ever.
TEST(RenderGate, AnAgedRequestGoesBeforeCheaperOnes)
{
    RenderGate gate(8, 30s, 100ms);
    std::promise<void> release;
    Blocker blocker{{}, release.get_future().share()};
    auto started = blocker.started.get_future();
    auto running = std::async(std::launch::async, [&] {
        return gate.run(Ask{"a", kBig, {}}, [&](std::atomic<bool>& c, Progress&) { blocker(c); });
    });
    started.wait();
    std::atomic<int> step{0};
    int costlyAt = -1, cheapAt = -1;
    auto costly = std::async(std::launch::async, [&] {
        return gate.run(Ask{"b", kBig, {}}, [&](std::atomic<bool>&, Progress&) { costlyAt = step++; });
    });
    std::this_thread::sleep_for(200ms);
    auto cheapButNew = std::async(std::launch::async, [&] {
        return gate.run(Ask{"c", 2 * RenderGate::kSmallCost, {}}, [&](std::atomic<bool>&, Progress&) { cheapAt = step++; });
    });
    std::this_thread::sleep_for(30ms);
    release.set_value();
    EXPECT_EQ(running.get(), RenderGate::Done);
    EXPECT_EQ(costly.get(), RenderGate::Done);
    EXPECT_EQ(cheapButNew.get(), RenderGate::Done);
    EXPECT_LT(costlyAt, cheapAt);
}

// Status follows a client's latest request from the queue to 100 %; cancel
// stops it; a request whose client has gone leaves the queue.
TEST(RenderGate, ProgressReachesTheEndAndCancelStopsTheWork)
{
    RenderGate gate;
    EXPECT_FALSE(gate.status("page").known);
    std::promise<void> release;
    Watched first{{{}, release.get_future().share()}};
    auto started = first.blocker.started.get_future();
    auto running = std::async(std::launch::async, [&] { return gate.run(Ask{"page", kBig, {}}, std::ref(first)); });
    started.wait();
    RenderGate::Status s = gate.status("page");
    EXPECT_TRUE(s.known && s.running);
    EXPECT_EQ(s.done, 5);
    EXPECT_EQ(s.total, 10);

    // Finishing reports every tile before the request leaves.
    std::promise<void> hold;
    std::atomic<bool> reported{false};
    auto other = std::async(std::launch::async, [&] {
        return gate.run(Ask{"other", kBig, {}}, [&](std::atomic<bool>& cancel, Progress& progress) {
            progress(7, 7);
            reported = true;
            hold.get_future().wait();
            (void)cancel;
        });
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.status("other").ahead, 1);
    EXPECT_FALSE(gate.status("other").running);
    release.set_value();
    EXPECT_EQ(running.get(), RenderGate::Done);
    while (!reported.load())
        std::this_thread::sleep_for(1ms);
    s = gate.status("other");
    EXPECT_EQ(s.done, s.total);
    EXPECT_EQ(s.total, 7);
    hold.set_value();
    EXPECT_EQ(other.get(), RenderGate::Done);
    EXPECT_FALSE(gate.status("other").known);

    // Cancel stops the running work.
    std::promise<void> never;
    Watched endless{{{}, never.get_future().share()}};
    auto endlessStarted = endless.blocker.started.get_future();
    auto cancelled = std::async(std::launch::async, [&] { return gate.run(Ask{"page", kBig, {}}, std::ref(endless)); });
    endlessStarted.wait();
    gate.cancel("page");
    EXPECT_EQ(cancelled.get(), RenderGate::SupersededRunning);

    // A waiting request whose client has gone is dropped.
    std::promise<void> release2;
    Blocker blocker{{}, release2.get_future().share()};
    auto blockerStarted = blocker.started.get_future();
    auto busy = std::async(std::launch::async, [&] {
        return gate.run(Ask{"a", kBig, {}}, [&](std::atomic<bool>& c, Progress&) { blocker(c); });
    });
    blockerStarted.wait();
    std::atomic<bool> gone{false};
    auto leaving = std::async(std::launch::async, [&] {
        return gate.run(Ask{"b", kBig, [&] { return gone.load(); }}, [](std::atomic<bool>&, Progress&) {});
    });
    std::this_thread::sleep_for(50ms);
    gone = true;
    EXPECT_EQ(leaving.get(), RenderGate::Departed);
    release2.set_value();
    EXPECT_EQ(busy.get(), RenderGate::Done);
}

namespace {

// A mesh of `n` triangles, each its own.
cwtool::Mesh triangles(int n, float at)
{
    cwtool::Mesh m;
    for (int i = 0; i < n; ++i) {
        const unsigned k = static_cast<unsigned>(m.positions.size());
        m.positions.push_back({at + i, 0.0f, 0.0f});
        m.positions.push_back({at + i + 1.0f, 0.0f, 0.0f});
        m.positions.push_back({at + i, 1.0f, 0.0f});
        m.triangles.push_back({k, k + 1, k + 2});
    }
    return m;
}

cwtool::SceneSource obj(const std::string& path, cwtool::UpAxis up = cwtool::UpAxis::Y)
{
    cwtool::SceneSource s{cwtool::SceneSource::Obj, path, {}};
    s.mesh.up = up;
    return s;
}

}  // namespace

// Scenes in use are kept while they fit the bound; past it the least recently
// used goes, and asked for again it is built anew, whole. (Pointers stand for
// the scenes where holding one would count as a render using it.)
TEST(RayShelf, KeepsScenesWithinTheBoundAndRebuildsADroppedOne)
{
    using cwtool::lookdev::RayShelf;
    const std::vector<cwtool::Mesh> a{triangles(100, 0.0f)}, b{triangles(100, 500.0f), triangles(10, -50.0f)};
    // Room for two scenes of this size, not three.
    RayShelf shelf(2 * RayShelf::estimate(b) + RayShelf::estimate(a) / 2);
    auto built = [&](const cwtool::SceneSource& source, const std::vector<cwtool::Mesh>& meshes) {
        return shelf.get(source, meshes)->update(meshes);
    };
    EXPECT_EQ(built(obj("a.obj"), a), 1);
    const cwtool::RayScene* raysA = shelf.get(obj("a.obj"), a).get();
    EXPECT_EQ(built(obj("b.obj"), b), 2);
    EXPECT_EQ(shelf.get(obj("a.obj"), a).get(), raysA) << "kept, and now the latest used";
    EXPECT_EQ(built(obj("a.obj"), a), 0) << "a kept scene builds nothing";
    // A render that finds its scene held by another gets one of its own.
    {
        const auto held = shelf.get(obj("a.obj"), a);
        const auto own = shelf.get(obj("a.obj"), a);
        EXPECT_NE(own, held);
        EXPECT_EQ(own->update(a), 1);
    }
    EXPECT_EQ(shelf.get(obj("a.obj"), a).get(), raysA);
    // The same file read another way is another scene; b, least recently used, goes.
    const std::shared_ptr<cwtool::RayScene> oldB = shelf.get(obj("b.obj"), b);
    EXPECT_EQ(built(obj("a.obj"), a), 0);
    EXPECT_EQ(built(obj("a.obj", cwtool::UpAxis::Z), a), 1);
    EXPECT_EQ(shelf.keptCount(), 2u);
    EXPECT_EQ(built(obj("a.obj"), a), 0);
    EXPECT_EQ(built(obj("b.obj"), b), 2) << "a dropped scene is built anew, every mesh";
    // A render still holding a dropped scene keeps it whole.
    EXPECT_EQ(oldB->update(b), 0);

    // A scene larger than the bound is still kept, alone.
    RayShelf tiny(1);
    EXPECT_EQ(tiny.get(obj("a.obj"), a)->update(a), 1);
    EXPECT_EQ(tiny.get(obj("a.obj"), a)->update(a), 0);
    tiny.get(obj("b.obj"), b);
    EXPECT_EQ(tiny.keptCount(), 1u);
}
