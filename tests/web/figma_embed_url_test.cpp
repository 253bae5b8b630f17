/*
 * Checks how a Figma prototype link is turned into the address of its embed, and which links count
 * as prototypes at all. Both parts are tables of plain strings that are parsed and run through
 * free functions, with no state between cases. The embed is compared as text, so the order and
 * escaping of query items matter as well as their values.
 */
#include <gtest/gtest.h>

#include "web/FigmaEmbedURL.h"

namespace velra {
namespace {

// `embed` is the complete expected address, compared character by character.
struct EmbedCase {
    const char* link;
    const char* embed;
};

TEST(FigmaEmbedURL, AppendsTheEmbedItemsAfterTheLinksOtherItems) {
    const EmbedCase cases[] = {
        {"https://www.figma.com/proto/AbC/Shop",
         "https://www.figma.com/proto/AbC/Shop?hide-ui=1&scaling=scale-down-width&content-scaling=fixed"},
        {"https://www.figma.com/proto/AbC/Shop?",
         "https://www.figma.com/proto/AbC/Shop?hide-ui=1&scaling=scale-down-width&content-scaling=fixed"},
        // Items of the three names in any case go; the others keep their order and exact text.
        {"https://www.figma.com/proto/AbC/Shop?node-id=1-2&scaling=min-zoom&HIDE-UI=0&page-id=0%3A1&t=a+b",
         "https://www.figma.com/proto/AbC/Shop?node-id=1-2&page-id=0%3A1&t=a+b&hide-ui=1&scaling=scale-down-width"
         "&content-scaling=fixed"},
        {"https://figma.com/proto/x?Content-Scaling=responsive&starting-point-node-id=3%3A4",
         "https://figma.com/proto/x?starting-point-node-id=3%3A4&hide-ui=1&scaling=scale-down-width"
         "&content-scaling=fixed"},
        // An escaped name is still the same name.
        {"https://figma.com/proto/x?hide%2Dui=0", "https://figma.com/proto/x?hide-ui=1&scaling=scale-down-width"
                                                  "&content-scaling=fixed"},
        // The fragment stays at the end.
        {"https://figma.com/proto/x?a=1#frame", "https://figma.com/proto/x?a=1&hide-ui=1&scaling=scale-down-width"
                                                "&content-scaling=fixed#frame"},
    };
    for (const auto& c : cases) {
        const auto link = Url::parse(c.link);
        // Stops before an address that did not parse is dereferenced, and names the link at fault.
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(figmaEmbedURL(*link).string(), c.embed) << c.link;
    }
}

// The second pass removes the three items the first one added and appends them again in the same
// order, so an embed address can be passed in without growing.
TEST(FigmaEmbedURL, EmbeddingTwiceChangesNothingMore) {
    const auto link = Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");
    const Url once = figmaEmbedURL(*link);
    EXPECT_EQ(figmaEmbedURL(once), once);
}

// The website field recognises prototype links with any scheme; a live preview loads only https ones.
TEST(FigmaPrototypeLink, PrototypePathsOnFigmasDomain) {
    // The host must be figma.com or end in ".figma.com", so neither a longer name ending in the
    // same letters nor one that merely begins with them matches. "proto" must be the whole first
    // path segment, in any case, which rules out "/prototype". Loadable additionally needs https:
    // the http link is a prototype but not loadable.
    struct {
        const char* link;
        bool prototype;
        bool loadable;
    } cases[] = {
        {"https://www.figma.com/proto/AbC/Shop", true, true},
        {"https://figma.com/proto/AbC", true, true},
        {"https://EMBED.FIGMA.COM/proto/AbC", true, true},
        {"https://www.figma.com/PROTO/AbC", true, true},
        {"https://www.figma.com/proto", true, true},
        {"https://www.figma.com/Proto?node-id=1", true, true},
        {"http://www.figma.com/proto/AbC", true, false},
        {"https://www.figma.com/file/AbC/Shop", false, false},
        {"https://www.figma.com/prototype/AbC", false, false},
        {"https://notfigma.com/proto/AbC", false, false},
        {"https://figma.com.evil.example/proto/AbC", false, false},
        {"http://127.0.0.1:8080/proto/AbC", false, false},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.link);
        ASSERT_TRUE(url) << c.link;
        EXPECT_EQ(isFigmaPrototypeLink(*url), c.prototype) << c.link;
        EXPECT_EQ(isLoadableFigmaPrototypeLink(*url), c.loadable) << c.link;
    }
}

}  // namespace
}  // namespace velra
