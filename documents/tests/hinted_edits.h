// A check for types whose undo steps can be told where an edit lies: a run of edits committed
// through one document with their hints and through another compared whole gives one undo step
// exactly when the stored text changed, the same texts on both, and every text back on undo and
// redo.
#pragma once

#include "documents/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pellock::testing {

template <class T> struct HintedEdit {
    const char* what;
    history::HintOf<T> hint;
    std::function<void(T&)> change;
};

template <class T>
void expect_hinted_edits_match_whole(const T& start, const std::vector<HintedEdit<T>>& edits) {
    Document<T> hinted(start), whole(start);
    std::vector<std::string> texts{start.store()};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        hinted.change_at(e.hint);
        e.change(hinted.value);
        hinted.commit();
        e.change(whole.value);
        whole.pending_edit = true;
        whole.commit();
        const bool changed = whole.value.store() != texts.back();
        EXPECT_EQ(whole.history.size(), texts.size() + (changed ? 1 : 0));
        EXPECT_EQ(hinted.history.size(), whole.history.size());
        EXPECT_EQ(hinted.value.store(), whole.value.store());
        if (changed) texts.push_back(whole.value.store());
    }
    for (std::size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_TRUE(hinted.undo());
        EXPECT_EQ(hinted.value.store(), texts[i]) << i;
    }
    EXPECT_FALSE(hinted.undo());
    EXPECT_FALSE(hinted.is_modified());
    for (std::size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(hinted.redo());
        EXPECT_EQ(hinted.value.store(), texts[i]) << i;
    }
}

} // namespace pellock::testing
