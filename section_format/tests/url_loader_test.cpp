/*
 * Runs UrlLoader against a loopback server with canned responses, once as the loader behind a
 * document's import resolution and once called directly, and checks both what comes back and the
 * failure lines it keeps.
 */
#include "section_format/url_loader.h"

#include <gtest/gtest.h>

#include "platform/http/tests/loopback_server.h"
#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

using http::testing::LoopbackServer;
using http::testing::ok_response;

class UrlImports : public ::testing::Test {
protected:
    void SetUp() override { http::testing::drop_proxy_variables(); }
};

TEST_F(UrlImports, a_fetched_document_is_merged_and_its_relative_imports_follow_the_url) {
    // The responses stand in the order of the expected requests: the document first, then its
    // relative import, which gets the 404.
    LoopbackServer server(std::vector<std::string>{
        ok_response("@import sibling.track\n@import /etc/hostname\n# Notes\n## remote\n"),
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    imports::UrlLoader loader;
    auto doc = TestDocument::parse_with("@import " + server.url("/packs/a.track") + "\n# Notes\n## own\n", false);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->resolve_imports_with_strictness(std::filesystem::path("/p"), false, false, loader));
    // One item is the document's own; the fetched one follows it and carries the URL as its
    // origin.
    ASSERT_EQ(doc->sections.notes.items.size(), 2u);
    EXPECT_EQ(doc->sections.notes.items[1].name, "remote");
    EXPECT_EQ(doc->sections.notes.items[1].origin, std::filesystem::path(server.url("/packs/a.track")));
    // The sibling was asked for at the same server (which has none); the local path never.
    ASSERT_EQ(loader.failures().size(), 1u);
    EXPECT_EQ(loader.failures()[0], server.url("/packs/sibling.track") + ": " + server.url("/packs/sibling.track") +
                                        " answered 404");
}

TEST_F(UrlImports, failures_give_nothing_and_are_kept) {
    // The byte 0xff occurs nowhere in UTF-8, so this request succeeds and the text check is what
    // refuses it.
    LoopbackServer server(ok_response("# Notes\n## \xff\n"));
    imports::UrlLoader loader;
    EXPECT_FALSE(loader(server.url(), false));
    EXPECT_FALSE(loader("file:///etc/passwd", false));
    EXPECT_FALSE(loader("lib.track", false));
    // Each refused call leaves one line, in call order, whatever the reason.
    ASSERT_EQ(loader.failures().size(), 3u);
    EXPECT_EQ(loader.failures()[0], server.url() + ": not UTF-8 text");
    EXPECT_EQ(loader.failures()[1], "file:///etc/passwd: unsupported URL: file:///etc/passwd");
}

} // namespace
} // namespace section_format::testing
