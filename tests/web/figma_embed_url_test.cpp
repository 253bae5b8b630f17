#include <gtest/gtest.h>

#include "web/FigmaEmbedURL.h"

namespace velra {
namespace {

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
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(figmaEmbedURL(*link).string(), c.embed) << c.link;
    }
}

TEST(FigmaEmbedURL, EmbeddingTwiceChangesNothingMore) {
    const auto link = Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");
    const Url once = figmaEmbedURL(*link);
    EXPECT_EQ(figmaEmbedURL(once), once);
}

TEST(FigmaPrototypeLink, OnlyHttpsPrototypePathsOnFigmasDomain) {
    const std::pair<const char*, bool> cases[] = {
        {"https://www.figma.com/proto/AbC/Shop", true},
        {"https://figma.com/proto/AbC", true},
        {"https://EMBED.FIGMA.COM/proto/AbC", true},
        {"https://www.figma.com/file/AbC/Shop", false},
        {"https://www.figma.com/proto", false},
        {"http://www.figma.com/proto/AbC", false},
        {"https://notfigma.com/proto/AbC", false},
        {"https://figma.com.evil.example/proto/AbC", false},
        {"http://127.0.0.1:8080/proto/AbC", false},
    };
    for (const auto& [text, expected] : cases) {
        const auto url = Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(isFigmaPrototypeLink(*url), expected) << text;
    }
}

}  // namespace
}  // namespace velra
