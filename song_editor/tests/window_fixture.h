// The Song tool's app in headless GUI frames, with a folder for the tracks it loads.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "documents/tests/fixture.h"
#include "platform/gui/testing.h"
#include "song_editor/io.h"
#include "song_editor/lib.h"

namespace melvarn_test {

struct AppWindow : ::testing::Test {
    pellock::testing::TempDir dir;
    melvarn::App app{melvarn::App::Services{false, false}};
    gui::testing::Harness harness;

    // Writes `text` as `file` in the folder and loads it.
    void load(const std::string& text, const std::string& file = "a.track") {
        pellock::testing::put(dir / file, text);
        melvarn::io::load_path(app, dir / file);
    }
};

} // namespace melvarn_test
