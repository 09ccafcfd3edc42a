/*
 * Drives the window host with a fake clock and a fake event loop, so timing is exact and no test
 * really waits. The tests call the host's entry points in the order a real loop would: resumed
 * creates the windows, window_event delivers input, and about_to_wait paces or rests. Results are
 * read from what the fakes recorded: redraws, waits, sleeps and the events the app saw. Time moves
 * only when a test adds to it or the host sleeps.
 */
#include "shell/host.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using window::EventKind;
using window::WindowEvent;

// Sleeping advances the clock by the full duration at once, so the host finds the time it asked
// for already gone by, and the test can read each length from `sleeps`.
struct FakeTime final : hovlan_shell::TimeSource {
    hovlan_shell::Instant t{};
    std::vector<hovlan_shell::Duration> sleeps;
    hovlan_shell::Instant now() override { return t; }
    void sleep(hovlan_shell::Duration d) override {
        sleeps.push_back(d);
        t += d;
    }
};

// Records requests without acting on them: a redraw request here does not lead to a
// RedrawRequested event, so tests send that event themselves.
struct FakeLoop final : window::ActiveLoop {
    bool exited = false;
    std::vector<window::WindowId> redraws;
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    void exit() override { exited = true; }
    void request_redraw(window::WindowId id) override { redraws.push_back(id); }
    void wait_at_most(std::optional<std::chrono::milliseconds> limit) override { waits.push_back(limit); }
};

// Starts at 0 x 0, so a test can tell that configure_size was called.
struct Data {
    std::uint32_t w = 0, h = 0;
    void configure_size(std::uint32_t width, std::uint32_t height) {
        w = width;
        h = height;
    }
};
struct State {
    int presented = 0;
};

struct App {
    std::vector<EventKind> seen;
    void input(window::WindowId, const WindowEvent& e, window::ActiveLoop&, std::monostate&,
               hovlan_shell::Windows<Data, State>&) {
        seen.push_back(e.kind);
    }
    void present(State& s, Data&) { ++s.presented; }
};

using Host = hovlan_shell::AppState<App, Data, State>;

// An app whose window rests when told to, until the time given.
struct RestingApp : App {
    // Empty means the window wants frames; a Rest without a time means it waits for events alone.
    std::optional<hovlan_shell::Rest> rest_as;
    std::optional<hovlan_shell::Rest> rest(State&, hovlan_shell::Instant) { return rest_as; }
};
using RestingHost = hovlan_shell::AppState<RestingApp, Data, State>;

// Every test window has the id 7, so another id, such as 99, stands for a window the host does not
// know.
Host::Factory one_window() {
    return [](window::ActiveLoop&) {
        Host::Table t;
        t.emplace(7, std::make_pair(Data{}, State{}));
        return t;
    };
}

WindowEvent ev(EventKind k, bool focused = false) {
    WindowEvent e;
    e.kind = k;
    e.focused = focused;
    return e;
}

TEST(Host, frame_interval_truncates_to_whole_nanoseconds) {
    // 1,000,000,000 / 60 is 16,666,666.67, and the fraction is cut off rather than rounded up.
    EXPECT_EQ(hovlan_shell::frame_interval_for(60).count(), 16'666'666);
    EXPECT_EQ(hovlan_shell::frame_interval_for(1).count(), 1'000'000'000);
}

TEST(Host, drops_window_events_before_the_first_resume_and_creates_windows_once) {
    App app;
    FakeTime time;
    FakeLoop loop;
    int factory_runs = 0;
    Host host(app, 60, [&](window::ActiveLoop& l) { ++factory_runs; return one_window()(l); }, time);
    // Sent before resumed, so there is no window table yet and the app must not see it.
    host.window_event(loop, 7, ev(EventKind::Key));
    EXPECT_TRUE(app.seen.empty());
    host.resumed(loop);
    // A second resume must keep the existing windows, which is why the factory is counted.
    host.resumed(loop);
    EXPECT_EQ(factory_runs, 1);
    ASSERT_NE(host.windows(), nullptr);
    EXPECT_EQ(host.windows()->size(), 1u);
}

TEST(Host, keys_within_50ms_of_focus_are_dropped_and_focus_loss_clears_the_deadline) {
    App app;
    FakeTime time;
    FakeLoop loop;
    Host host(app, 60, one_window(), time);
    host.resumed(loop);
    host.window_event(loop, 7, ev(EventKind::Focused, true));
    time.t += 49ms;
    host.window_event(loop, 7, ev(EventKind::Key));
    host.window_event(loop, 7, ev(EventKind::Pointer)); // other input is never dropped
    // The clock now stands exactly 50 ms after focus, and the key must pass: the limit itself is
    // no longer inside the dropped span.
    time.t += 1ms;
    host.window_event(loop, 7, ev(EventKind::Key));
    EXPECT_EQ(app.seen, (std::vector{EventKind::Focused, EventKind::Pointer, EventKind::Key}));

    app.seen.clear();
    host.window_event(loop, 7, ev(EventKind::Focused, true));
    host.window_event(loop, 7, ev(EventKind::Focused, false));
    // No time has passed since focus was gained, so this key gets through only because losing
    // focus cleared the deadline. Had it been dropped, the last event seen would be Focused.
    host.window_event(loop, 7, ev(EventKind::Key));
    EXPECT_EQ(app.seen.back(), EventKind::Key);
}

TEST(Host, resize_to_zero_configures_one_by_one_before_the_app_sees_it) {
    App app;
    FakeTime time;
    FakeLoop loop;
    Host host(app, 60, one_window(), time);
    host.resumed(loop);
    WindowEvent e = ev(EventKind::Resized);
    // Zero is raised to one in each dimension before the size reaches the window's data.
    e.width = 0;
    e.height = 0;
    host.window_event(loop, 7, e);
    auto& data = host.windows()->at(7).first;
    EXPECT_EQ(data.w, 1u);
    EXPECT_EQ(data.h, 1u);
}

TEST(Host, redraw_presents_only_windows_in_the_table) {
    App app;
    FakeTime time;
    FakeLoop loop;
    Host host(app, 60, one_window(), time);
    host.resumed(loop);
    host.window_event(loop, 7, ev(EventKind::RedrawRequested));
    // The table has no window 99, so nothing is presented for it and the count below stays at 1.
    host.window_event(loop, 99, ev(EventKind::RedrawRequested));
    EXPECT_EQ(host.windows()->at(7).second.presented, 1);
    EXPECT_EQ(app.seen.size(), 2u); // the unknown window's event still reaches input
}

TEST(Host, paces_redraws_to_the_frame_interval) {
    App app;
    FakeTime time;
    FakeLoop loop;
    Host host(app, 60, one_window(), time);
    host.resumed(loop);
    // The first frame is asked for as soon as the windows exist, however little time went by.
    time.t += 1ms;
    host.about_to_wait(loop);
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(loop.redraws, std::vector<window::WindowId>{7});
    // Only 6 ms have gone by since the last redraw, so the host sleeps for the remainder,
    // 16,666,666 - 6,000,000 = 10,666,666 ns, before asking for the next.
    time.t += 6ms;
    host.about_to_wait(loop);
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], hovlan_shell::Duration(16'666'666) - 6ms);
    EXPECT_EQ(loop.redraws, (std::vector<window::WindowId>{7, 7}));
    // A frame slower than the interval is followed at once.
    time.t += 30ms;
    // 30 ms exceeds the interval, so the redraw comes without another sleep and the list of sleeps
    // stays at one.
    host.about_to_wait(loop);
    EXPECT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(loop.redraws.size(), 3u);
}

TEST(Host, a_window_at_rest_gets_no_redraw_until_an_event_a_wake_or_its_time) {
    RestingApp app;
    FakeTime time;
    FakeLoop loop;
    RestingHost host(app, 60, [](window::ActiveLoop&) {
        RestingHost::Table t;
        t.emplace(7, std::make_pair(Data{}, State{}));
        return t;
    }, time);
    host.resumed(loop);
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 1u) << "a window that wants frames is drawn";

    // A full second puts the frame interval well behind, so a missing redraw below comes from the
    // rest and not from pacing.
    time.t += 1s;
    app.rest_as = hovlan_shell::Rest{};
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 1u);
    ASSERT_EQ(loop.waits.size(), 1u);
    EXPECT_EQ(loop.waits[0], std::nullopt) << "nothing asked for a time: the loop waits for events";
    EXPECT_TRUE(time.sleeps.empty()) << "a resting window is not paced";

    // The app still answers with a rest here; the event alone has to force one frame.
    host.window_event(loop, 7, ev(EventKind::Pointer));
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 2u) << "an event draws a frame even while the app says rest";
    time.t += 1s;
    host.woken(loop);
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 3u) << "a wake from another thread draws a frame";

    time.t += 1s;
    // The rest ends 2.5 ms from now. The loop waits in whole milliseconds, and rounding down to 2
    // would wake it before the time has come.
    app.rest_as = hovlan_shell::Rest{time.t + std::chrono::microseconds(2500)};
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 3u);
    ASSERT_EQ(loop.waits.size(), 2u);
    EXPECT_EQ(loop.waits[1], std::chrono::milliseconds(3)) << "the wait ends at the time, rounded up";
    // Moves 0.5 ms past the requested time, so the rest is over although no event or wake arrived.
    time.t += 3ms;
    host.about_to_wait(loop);
    EXPECT_EQ(loop.redraws.size(), 4u) << "the time asked for has come";
}

TEST(Host, an_empty_window_table_ends_the_loop) {
    App app;
    FakeTime time;
    FakeLoop loop;
    // The factory succeeds but returns no windows, and resumed itself must then ask the loop to
    // exit.
    Host host(app, 60, [](window::ActiveLoop&) { return Host::Table{}; }, time);
    host.resumed(loop);
    EXPECT_TRUE(loop.exited);
}

} // namespace
