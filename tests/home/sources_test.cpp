// The link fields (cleaning, the paste rule judged once per main-loop turn, validation, submits),
// the acceptance of each source with its draft and folder, names and titles, late pictures, and
// image files judged by their content.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Files.h"
#include "core/Text.h"
#include "home/home_harness.h"
#include "support/ImageFixtures.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace velra::testing {

namespace {

// Feeds text, addresses and image files to the home and checks which source it accepts and what it
// asks of its loaders. The fakes log the loader calls in order, keep the completions so that a
// test decides when a picture arrives, and hand out made-up folder paths. Field tests assign the
// observable text and then run turns of the test clock, because the judgement is a queued step and
// not part of the assignment. An acceptance can leave the page transition flag up, so several
// tests lower it before accepting again. The image tests add real files and background decoding to
// the same fixture.
class SourcesTest : public HomeTest {
public:
    SourcesTest() {
        installFakes();
        completeSetUp();
    }
    // The hooks are set on the current home object, so a test that calls makeHome has to call this
    // again before it accepts anything.
    void installFakes() {
        home->makePresentationSurface = [](const auto&) { return std::make_shared<HeadlessSurface>(); };
        home->sourceCalls.cancelURLPreview = [this] { calls.push_back("cancelURL"); };
        home->sourceCalls.cancelFigmaThumbnail = [this] { calls.push_back("cancelFigma"); };
        home->sourceCalls.preloadCornerPreview = [this](const Url& u) { calls.push_back("preloadCorner " + u.string()); };
        home->sourceCalls.preloadFigmaThumbnailIfNeeded = [this](const Url& u) {
            calls.push_back("preloadThumbnail " + u.string());
        };
        // Nothing is loaded: the completions are only stored, and a second load replaces those of
        // the first. A test that wants to answer an older load must copy its handler beforehand.
        home->sourceCalls.loadURLPreview = [this](const Url& u, auto social, auto snapshot) {
            calls.push_back("loadURL " + u.string());
            socialHandler = std::move(social);
            snapshotHandler = std::move(snapshot);
        };
        home->sourceCalls.loadFigmaThumbnail = [this](const Url& u, auto completion) {
            calls.push_back("loadFigma " + u.string());
            thumbnailHandler = std::move(completion);
        };
        // Returns a path without making a folder on disk. The running count keeps equal titles
        // apart: two acceptances of example.com give "/shots/example.com 1" and
        // "/shots/example.com 2".
        home->sourceCalls.createSessionFolder = [this](const std::string& title) {
            folders.push_back(title);
            return std::optional<std::filesystem::path>("/shots/" + title + " " + std::to_string(folders.size()));
        };
        home->sourceCalls.removeFolderIfEmpty = [this](const std::optional<std::filesystem::path>& folder) {
            removedFolders.push_back(folder);
        };
    }

    // One main-loop turn of the model's own steps (the judgement, then what it posts).
    void turn() {
        // A step may post another one, so the queue is run more than once. With a single pass, the
        // checks could come before the follow-up of a judgement.
        clock.runDue();
        clock.runDue();
        clock.runDue();
    }
    // Several edits inside one turn, as GTK makes them.
    void editInOneTurn(Observable<std::string>& text, std::initializer_list<const char*> steps) {
        // The clock does not run between the assignments, so the model judges the text it last
        // knew against the final one. A delete followed by an insert therefore counts as one
        // change.
        for (const char* step : steps) text = std::string(step);
        turn();
    }
    // Continues from the text already in the field and runs a turn after each character, so each
    // judgement sees growth by just one.
    void typeLetters(Observable<std::string>& text, const std::string& letters) {
        std::string typed = text.get();
        for (char c : letters) {
            typed += c;
            text = typed;
            turn();
        }
    }

    // These hold the completions of the latest load and are empty until one has been asked for;
    // calling them earlier would throw.
    std::function<void(ImageRef, const Url&)> socialHandler, snapshotHandler, thumbnailHandler;
    std::vector<std::string> folders;
    std::vector<std::optional<std::filesystem::path>> removedFolders;
};

TEST_F(SourcesTest, WebsitePastesAreJudgedOncePerTurnAsTheNetChange) {
    struct Case {
        const char* name;
        const char* before;
        std::initializer_list<const char*> edits;
        bool accepts;
    };
    // The net growth in length tells the rows apart. From "abc" to "example.org" is 3 to 11
    // characters and counts as a paste; from one 13-character address to another is no growth, and
    // "example.co" to "example.com" is 10 to 11, which is what typing looks like.
    const Case cases[] = {
        {"a bare host pasted into the empty field", "", {"example.com"}, true},
        {"a paste over a selected word (delete, then insert)", "abc", {"", "example.org"}, true},
        {"an address replacing one of the same length", "https://a.com", {"", "https://b.com"}, false},
        {"one letter added", "example.co", {"example.com"}, false},
        {"a paste that brings a line break waits for Return", "", {"example.com\n"}, false},
        {"a paste of something that is no address", "", {"   "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeHome();
        installFakes();
        // The text the field held before, without its own judgement.
        home->options().websiteURLText = std::string(c.before);
        turn();
        turn();
        home->options().selectedURL = std::nullopt;
        home->options().imagePageTransitionTask.cancel();
        home->options().isImagePageTransitioning = false;
        editInOneTurn(home->options().websiteURLText, c.edits);
        turn();
        EXPECT_EQ(home->options().selectedURL.get().has_value(), c.accepts);
        if (c.accepts) {
            EXPECT_TRUE(text::startsWith(home->options().selectedURL.get()->url.string(), "https://"));
        }
    }
}

TEST_F(SourcesTest, TypingLetterByLetterAcceptsNothingUntilReturn) {
    // On the way the field holds "example.co", already a usable address, but a step of one letter
    // is not taken as a paste.
    typeLetters(home->options().websiteURLText, "example.com");
    EXPECT_FALSE(home->options().selectedURL.get());
    home->submitWebsiteURL();
    ASSERT_TRUE(home->options().selectedURL.get());
    EXPECT_EQ(home->options().selectedURL.get()->url.string(), "https://example.com");
    EXPECT_EQ(home->options().selectedURL.get()->displayURL, "example.com");
}

TEST_F(SourcesTest, LineBreaksAreCleanedOut) {
    // The text is 13 characters long with its two breaks and 11 once cleaned. The cleaning is a
    // change of its own that shrinks the text, hence the second turn and no acceptance.
    editInOneTurn(home->options().websiteURLText, {"exam\nple.com\r"});
    turn();
    EXPECT_EQ(home->options().websiteURLText.get(), "example.com");
    EXPECT_FALSE(home->options().selectedURL.get()) << "cleaned, compared with the text that held the breaks: no paste";
}

TEST_F(SourcesTest, WebsiteAddressNormalisation) {
    struct Case {
        const char* text;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"example.com", "https://example.com"},
        {"  HTTPS://Example.com/Path  ", "HTTPS://Example.com/Path"},
        {"http://localhost:8080/a?b#c", "http://localhost:8080/a?b#c"},
        {"", std::nullopt},
        {"   \n", std::nullopt},
        // Only ever an https address on a host named "file", never the file itself.
        {"file:///etc/passwd", "https://file:///etc/passwd"},
        {"javascript:alert(1)", std::nullopt},
        {"com.lomex.velra://auth?code=1", "https://com.lomex.velra://auth?code=1"},
        {"ftp://example.com", "https://ftp://example.com"},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = HomeSourceOptionsModel::normalizedWebsiteURL(c.text);
        // Ends the test when only one side has an address, because the check below reads c.url and
        // must not do so on an empty optional.
        ASSERT_EQ(url.has_value(), c.url.has_value());
        // The scheme is put in front of whatever the text is, so none of these becomes a website
        // of another scheme; a host-less or non-http result is refused.
        if (url) { EXPECT_TRUE(text::startsWithIgnoringCase(url->string(), c.url->substr(0, 4))); }
        if (url) { EXPECT_EQ(url->scheme() == "https" || url->scheme() == "http", true); }
    }
}

TEST_F(SourcesTest, DangerousSchemesInTheWebsiteFieldAreNeverPresented) {
    for (const char* text : {"file:", "javascript:", "com.lomex.velra:", "file:///tmp/x.png", "javascript:void(0)"}) {
        SCOPED_TRACE(text);
        // Both roads to acceptance are tried: the text arriving in one step with a turn for the
        // paste rule, then the submit that Return makes.
        home->options().websiteURLText = std::string(text);
        turn();
        home->submitWebsiteURL();
        turn();
        // Choosing nothing is a good outcome too, so the checks apply only where some address was
        // accepted.
        if (const auto& chosen = home->options().selectedURL.get()) {
            EXPECT_TRUE(chosen->url.scheme() == "https") << chosen->url.string();
            EXPECT_TRUE(text::startsWith(chosen->url.string(), "https://")) << "only ever as a host name";
        }
        // Emptied with a turn of its own, so that the next text is again judged as a change from
        // an empty field.
        home->options().websiteURLText = std::string();
        turn();
    }
}

TEST_F(SourcesTest, AdultSitesAndFigmaLinksInTheWebsiteFieldAreNotAccepted) {
    // Focus is set first so that its loss can be seen. A blocked address raises the alert and
    // stays in the field, while no source is chosen.
    home->options().focusedInput = HomeInputField::websiteURL;
    home->options().websiteURLText = std::string("www.pornhub.com");
    turn();
    home->submitWebsiteURL();
    EXPECT_TRUE(home->options().isShowingBlockedSiteAlert.get());
    EXPECT_FALSE(home->options().focusedInput.get());
    EXPECT_EQ(home->options().websiteURLText.get(), "www.pornhub.com");
    EXPECT_FALSE(home->options().selectedURL.get());

    // These links are recognised more loosely than the Figma field would accept them: one has no
    // scheme and no key, another is plain http in capitals. They must not be presented as
    // websites, and the shimmer on the Figma option is the answer instead.
    for (const char* link : {"https://www.figma.com/proto/abc/Name", "figma.com/proto", "http://FIGMA.com/PROTO/x"}) {
        SCOPED_TRACE(link);
        // Lowered for each link, or the shimmer started by the first one would satisfy the check
        // for the others.
        home->options().isFigmaOptionShimmerActive = false;
        home->options().websiteURLText = std::string(link);
        turn();
        home->submitWebsiteURL();
        EXPECT_TRUE(home->options().isFigmaOptionShimmerActive.get());
        EXPECT_FALSE(home->options().selectedURL.get());
    }
}

TEST_F(SourcesTest, FigmaLinkValidation) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"https://www.figma.com/proto/abc/Landing", true},
        {" https://figma.com/PROTO/abc ", true},
        {"https://figma.com/proto", false},
        {"http://www.figma.com/proto/abc", false},
        {"https://example.com/proto/abc", false},
        {"https://notfigma.com/proto/abc", false},
        {"www.figma.com/proto/abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HomeSourceOptionsModel::validatedFigmaPrototypeURL(c.text).has_value(), c.valid);
    }
}

TEST_F(SourcesTest, AnInvalidPastedFigmaLinkIsThrownAwayWhileTypingKeepsIt) {
    // The whole link arrives in one turn and so counts as a paste; being http, it is invalid and
    // the field is emptied. The letters typed below are no valid link either, but they stay, since
    // a link being typed is invalid until it is nearly finished.
    editInOneTurn(home->options().figmaPrototypeURLText, {"http://www.figma.com/proto/abc"});
    turn();
    EXPECT_EQ(home->options().figmaPrototypeURLText.get(), "");
    EXPECT_FALSE(home->options().canSubmitFigmaPrototypeURL());

    typeLetters(home->options().figmaPrototypeURLText, "http://x");
    EXPECT_EQ(home->options().figmaPrototypeURLText.get(), "http://x");

    // Return with an invalid link empties the field.
    home->commitFigmaPrototypeURL();
    turn();
    EXPECT_EQ(home->options().figmaPrototypeURLText.get(), "");
}

TEST_F(SourcesTest, AValidTypedFigmaLinkPreloadsOnTheNextTurnAndFindAcceptsIt) {
    const std::string link = "https://www.figma.com/proto/KEY123/Checkout-Flow_v2";
    calls.clear();
    editInOneTurn(home->options().figmaPrototypeURLText, {link.c_str()});
    turn();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "preloadThumbnail " + link), calls.end());
    EXPECT_TRUE(home->options().canSubmitFigmaPrototypeURL());

    // The name comes from the last part of the path, with dashes and underscores turned into
    // spaces. The picture is 1200 wide because it is still the placeholder: acceptance does not
    // wait for the thumbnail.
    home->submitFigmaPrototypeURL();
    ASSERT_TRUE(home->options().selectedFigmaPrototype.get());
    EXPECT_EQ(home->options().selectedFigmaPrototype.get()->displayName, "Checkout Flow v2");
    EXPECT_FALSE(home->options().selectedFigmaPrototype.get()->hasFetchedThumbnail);
    EXPECT_EQ(home->options().selectedFigmaPrototype.get()->thumbnailImage->pixelWidth(), 1200);
    EXPECT_EQ(folders, std::vector<std::string>{"Checkout Flow v2"});
    EXPECT_TRUE(home->options().isImagePageTransitioning.get());

    // A second submit during the page hand-off does nothing.
    home->submitFigmaPrototypeURL();
    // No turn has run since the first submit, so the transition flag is still up and the second
    // submit returns without making another folder.
    EXPECT_EQ(folders.size(), 1u);
}

TEST_F(SourcesTest, ClearingTheFigmaTextStopsItsLoadersOnlyWithoutAFigmaSource) {
    editInOneTurn(home->options().figmaPrototypeURLText, {"https://www.figma.com/proto/a/b"});
    turn();
    calls.clear();
    editInOneTurn(home->options().figmaPrototypeURLText, {""});
    EXPECT_NE(std::find(calls.begin(), calls.end(), "cancelFigma"), calls.end());

    // With a prototype chosen, its thumbnail may still be on the way, so emptying the text must
    // leave the loader alone. The log is cleared just before the edit, because accepting a source
    // cancels loaders as well.
    chooseFigma();
    editInOneTurn(home->options().figmaPrototypeURLText, {"https://www.figma.com/proto/a/b"});
    turn();
    calls.clear();
    editInOneTurn(home->options().figmaPrototypeURLText, {""});
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "cancelFigma"), calls.end());
}

TEST_F(SourcesTest, TheClearButtonEmptiesTheFieldAndRemovesFocus) {
    home->options().focusedInput = HomeInputField::websiteURL;
    home->options().websiteURLText = std::string("exam");
    // No turn is run afterwards, so the text and the focus must both be gone as soon as the call
    // returns.
    home->clearWebsiteURL();
    EXPECT_EQ(home->options().websiteURLText.get(), "");
    EXPECT_FALSE(home->options().focusedInput.get());
}

TEST_F(SourcesTest, EveryAcceptanceEndsTheOldDraftAndMakesANewFolder) {
    giveRecents(1);
    // An empty draft in the list goes; its folder is offered for removal.
    Session empty;
    // A draft without screenshots counts as empty. It is tied to the open option page by its id,
    // and its folder by activeOptionShotsFolderURL; the acceptance has to let go of both.
    empty.id = Uuid::generate();
    auto list = home->recents().recentSessions.get();
    list.insert(list.begin(), empty);
    home->recents().recentSessions = list;
    home->recents().activeOptionRecentSessionID = empty.id;
    home->recents().activeOptionShotsFolderURL = std::filesystem::path("/shots/old");

    home->acceptWebsiteURL(*Url::parse("https://example.com/"));
    EXPECT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(removedFolders, (std::vector<std::optional<std::filesystem::path>>{std::filesystem::path("/shots/old")}));
    EXPECT_FALSE(home->recents().activeOptionRecentSessionID.get());
    EXPECT_EQ(endedTracking, (std::vector<std::optional<Uuid>>{empty.id}));
    const auto firstFolder = home->recents().activeOptionShotsFolderURL.get();

    // A draft with a screenshot stays, and the same address again makes another folder.
    Session kept;
    kept.id = Uuid::generate();
    // One screenshot entry is enough to keep the draft, so the list grows from one session to two.
    // The folder differs although the title is the same, since the fake numbers its paths.
    kept.fullScreenScreenshots.push_back({});
    list = home->recents().recentSessions.get();
    list.insert(list.begin(), kept);
    home->recents().recentSessions = list;
    home->recents().activeOptionRecentSessionID = kept.id;
    home->options().isImagePageTransitioning = false;
    home->acceptWebsiteURL(*Url::parse("https://example.com/"));
    EXPECT_EQ(home->recents().recentSessions.get().size(), 2u);
    EXPECT_NE(home->recents().activeOptionShotsFolderURL.get(), firstFolder);
    EXPECT_EQ(folders, (std::vector<std::string>{"example.com", "example.com"}));
}

TEST_F(SourcesTest, TheWebsiteAcceptanceResetsOptionsAndLoaders) {
    // The width and the radius start away from their defaults, and an image is chosen, so that the
    // reset to 1440 and 12 and the loss of the image are real changes.
    home->options().windowWidthText = std::string("900");
    home->options().cornerRadiusValue = 30;
    chooseImage();
    calls.clear();
    home->acceptWebsiteURL(*Url::parse("https://www.Example.com/docs?q=1#top"));
    EXPECT_EQ(home->options().windowWidthText.get(), "1440");
    EXPECT_EQ(home->options().cornerRadiusValue.get(), 12);
    EXPECT_FALSE(home->options().selectedImage.get());
    const auto& chosen = home->options().selectedURL.get();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->displayURL, "Example.com/docs");
    EXPECT_FALSE(chosen->hasFetchedSocialImage);
    // The order matters: the old loaders are cancelled before the new load begins, since a cancel
    // coming after it would stop the new one.
    const std::vector<std::string> expected{"cancelURL", "cancelFigma", "tearDownCornerPreview",
                                            "loadURL https://www.Example.com/docs?q=1#top"};
    std::vector<std::string> loaderCalls;
    // rfind with position 0 tests only the start of the text. A "preloadCorner" entry therefore
    // does not match "load" and stays out of the comparison.
    for (const auto& c : calls)
        if (c.rfind("cancel", 0) == 0 || c.rfind("tearDown", 0) == 0 || c.rfind("load", 0) == 0) loaderCalls.push_back(c);
    EXPECT_EQ(loaderCalls, expected);
}

TEST_F(SourcesTest, LatePicturesOnlyReachTheSourceTheyWereLoadedFor) {
    const Url first = *Url::parse("https://first.example/");
    const Url second = *Url::parse("https://second.example/");
    home->acceptWebsiteURL(first);
    // Copied before the second acceptance, which puts its own completion into socialHandler.
    // Calling the copy later plays a slow answer for a site that has been replaced.
    auto firstSocial = socialHandler;
    home->options().isImagePageTransitioning = false;
    home->acceptWebsiteURL(second);
    firstSocial(Image::filled(4, 4, 0xFF00FF00), first);
    EXPECT_EQ(home->options().selectedURL.get()->socialImageRevision, 0) << "the replaced site's picture is dropped";

    auto picture = Image::filled(4, 4, 0xFFFF0000);
    socialHandler(picture, second);
    EXPECT_EQ(home->options().selectedURL.get()->socialImageRevision, 1);
    EXPECT_TRUE(home->options().selectedURL.get()->hasFetchedSocialImage);
    // The revision counts changes of the social picture: 0 with the placeholder, 1 after the first
    // delivery, and still 1 when the same object comes again. The snapshot below goes into a field
    // of its own and leaves the count as it is.
    socialHandler(picture, second);
    EXPECT_EQ(home->options().selectedURL.get()->socialImageRevision, 1) << "the very same object changes nothing";

    auto snapshot = Image::filled(4, 4, 0xFF0000FF);
    snapshotHandler(snapshot, second);
    EXPECT_EQ(home->options().selectedURL.get()->websitePreviewImage, snapshot);
    EXPECT_EQ(home->options().selectedURL.get()->socialImageRevision, 1);
}

TEST_F(SourcesTest, ADraftMadeOverThePlaceholderTakesTheLaterPicture) {
    signIn();
    home->acceptWebsiteURL(*Url::parse("https://example.com/"));
    home->options().isImagePageTransitioning = false;
    // Started before any picture has arrived, so the draft takes the placeholder as its preview.
    // The picture delivered afterwards must replace it in the draft as well as in the chosen
    // source.
    home->startPresentation();
    ASSERT_TRUE(home->recents().activeDraftRecentSession.get());
    const ImageRef placeholder = home->options().selectedURL.get()->socialImage;
    EXPECT_EQ(home->recents().activeDraftRecentSession.get()->previewImage.pixelWidth(), placeholder->pixelWidth());

    auto picture = Image::filled(6, 3, 0xFF123456);
    socialHandler(picture, *Url::parse("https://example.com/"));
    EXPECT_EQ(home->recents().activeDraftRecentSession.get()->previewImage.image(), picture);

    // The same for a prototype's thumbnail, also once the draft has joined the list.
    presentation.stopPresentation(false);
    home->acceptFigmaPrototypeURL(*Url::parse("https://www.figma.com/proto/k/Flow"));
    home->options().designWidthText = std::string("390");
    home->options().designHeightText = std::string("844");
    home->startPresentation();
    auto draft = *home->recents().activeDraftRecentSession.get();
    // The draft is given a screenshot and put into the list by hand, as a copy. The thumbnail then
    // has to reach the entry in the list, not only the active draft.
    draft.fullScreenScreenshots.push_back({});
    home->recents().recentSessions = std::vector<Session>{draft};
    auto thumbnail = Image::filled(8, 8, 0xFF654321);
    thumbnailHandler(thumbnail, *Url::parse("https://www.figma.com/proto/k/Flow"));
    EXPECT_EQ(home->recents().recentSessions.get().front().previewImage.image(), thumbnail);
}

TEST(SourceNames, TitlesAndNamesCountUserPerceivedCharacters) {
    // Makes bytes, code points and characters differ: 28 of these are 56 code points, and must
    // still fit a limit of 28.
    const std::string e = "e\u0301";  // one character, two code points
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string input;
        std::string title;
    };
    // Up to 28 characters stay whole; a longer title is cut to 25 and gets an ellipsis. The cut
    // falls back to a word's end where there is one: the first 25 characters of the design review
    // are "Quarterly review of the d", so the lone "d" goes too. Runs of white space count as one
    // space.
    const Case titles[] = {
        {repeat("a", 28), repeat("a", 28)},
        {repeat("a", 29), repeat("a", 25) + "\u2026"},
        {repeat(e, 28), repeat(e, 28)},
        {repeat(e, 29), repeat(e, 25) + "\u2026"},
        {"  Quarterly   review\tof the design system  ", "Quarterly review of the\u2026"},
        {"  \n ", "Untitled session"},
    };
    for (const auto& c : titles) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(HomeSourceOptionsModel::recentSessionTitle(c.input), c.title);
    }

    // Here the limit is 34 and the cut 31, after the folder and the extension are gone and runs of
    // dashes or underscores have become one space. "landing page hero section final" is exactly 31
    // characters, so no word is lost to the cut. A name made only of separators leaves nothing and
    // gets the fallback.
    const Case images[] = {
        {"/p/" + repeat("b", 34) + ".png", repeat("b", 34)},
        {"/p/" + repeat("b", 35) + ".png", repeat("b", 31) + "\u2026"},
        {"/p/" + repeat(e, 34) + ".png", repeat(e, 34)},
        {"/p/" + repeat(e, 35) + ".png", repeat(e, 31) + "\u2026"},
        {"/p/hero__banner--final_v2.png", "hero banner final v2"},
        {"/p/landing-page-hero-section-final-export.png", "landing page hero section final\u2026"},
        {"/p/___.png", "Untitled image"},
    };
    for (const auto& c : images) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(HomeSourceOptionsModel::imageDisplayName(c.input), c.title);
    }
}

TEST(SourceNames, WebsiteAndFigmaDisplayNames) {
    struct Case {
        const char* url;
        const char* name;
    };
    const Case websites[] = {
        {"https://WWW.example.com/", "example.com"},
        {"https://www.example.com/a/b?q=1#f", "example.com/a/b"},
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"https://wwwexample.com", "wwwexample.com"},
        {"https://www.?+ornhub.co=m", "www."},  // found by fuzzing: was shown as nothing
    };
    for (const auto& c : websites)
        EXPECT_EQ(HomeSourceOptionsModel::websiteDisplayString(*Url::parse(c.url)), c.name) << c.url;
    // Without a name the key is shown, and without a key the general words. A name made only of
    // separators also gets the general words, not the key. Percent escapes are decoded before the
    // name is shown.
    const Case prototypes[] = {
        {"https://www.figma.com/proto/KEY123/My-Design_File", "My Design File"},
        {"https://www.figma.com/proto/KEY123", "KEY123"},
        {"https://www.figma.com/proto", "Figma prototype"},
        {"https://www.figma.com/proto/KEY/--__--", "Figma prototype"},
        {"https://www.figma.com/proto/KEY/Caf%C3%A9%20Menu?node-id=1", "Caf\u00e9 Menu"},
    };
    for (const auto& c : prototypes)
        EXPECT_EQ(HomeSourceOptionsModel::figmaPrototypeDisplayName(*Url::parse(c.url)), c.name) << c.url;
}

TEST(SourceNames, ThePlaceholderIsAnOpaqueDarkBlueGradient) {
    const auto image = HomeSourceOptionsModel::sourcePlaceholderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1200);
    EXPECT_EQ(image->pixelHeight(), 630);
    EXPECT_TRUE(image->isOpaque());
    // Blue is the lowest byte of a pixel. Rows count downwards, so y 629 is the bottom one.
    auto blue = [&](int x, int y) { return image->pixelAt(x, y) & 0xFF; };
    EXPECT_LT(blue(0, 629), blue(1199, 0)) << "darker at the lower left, bluer at the upper right";
}

// ---- Image files ----

class ImageImportTest : public SourcesTest {
public:
    // Writes in binary mode so that the bytes reach the disk unchanged; an empty vector gives an
    // empty file. The name is the caller's choice and need not match the content.
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::vector<std::uint8_t> png(int w, int h) { return *codec::encodePNG(*Image::filled(w, h, 0xFF336699)); }
    // The import finishes in the background, so the main loop and the test clock are run until the
    // importing flag drops; false means it was still up at the limit. This relies on importImage
    // raising the flag before it returns, or the wait would end at once.
    bool importAndWait(const std::filesystem::path& path) {
        home->importImage(path);
        return pumpUntil([&] { return !home->options().isImportingImage.get(); }, &clock, 20);
    }
    // Made as a member, so the folder exists before a test body writes into it. A folder already
    // there is no error for create_directories.
    struct Folder {
        Folder() { std::filesystem::create_directories(path()); }
        std::filesystem::path path() const { return testHome() / "chosen"; }
    } dir;
};

TEST_F(ImageImportTest, FilesThatAreNoImageChangeNothingAndSayThatTheImageCouldNotBeOpened) {
    // A website is chosen first so that there is something to lose: a refused file must leave that
    // source as it was, and must not open an option page or make a folder.
    chooseWebsite();
    const auto before = home->options().selectedURL.get();
    auto good = png(64, 40);
    auto truncated = std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The rows fail at different points: text that is no picture, a PNG cut in half, an empty
    // file. "huge.png" is told to claim 40000 × 40000 pixels, which would take about 6.4 GB at
    // four bytes each.
    const Case cases[] = {
        {"notes.png", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"cut.png", truncated},
        {"huge.png", pngClaiming(good, 40000, 40000)},
        {"empty.jpg", {}},
        {"vector.png", std::vector<std::uint8_t>{'<', 's', 'v', 'g', ' ', 'x', 'm', 'l', 'n', 's', '=', '"',
                                                  'h', 't', 't', 'p', ':', '/', '/', 'w', 'w', 'w', '.', 'w',
                                                  '3', '.', 'o', 'r', 'g', '/', '2', '0', '0', '0', '/', 's',
                                                  'v', 'g', '"', '/', '>'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The toast of the previous file is taken down first. Its message would still read the
        // same, so it is the phase that proves this file raised a toast of its own.
        home->sourceToastPhase = std::nullopt;
        home->sourceToastTask.cancel();
        ASSERT_TRUE(importAndWait(write(c.name, c.bytes)));
        EXPECT_EQ(home->sourceToastMessage, HomeSourceOptionsModel::imageOpenFailureMessage);
        EXPECT_TRUE(home->sourceToastPhase.get());
        EXPECT_FALSE(home->options().selectedImage.get());
        EXPECT_EQ(home->options().selectedURL.get()->url, before->url);
        EXPECT_FALSE(home->options().hasInitiatedSourceOption.get());
        EXPECT_TRUE(folders.empty());
    }
}

TEST_F(ImageImportTest, AnImageIsJudgedByItsContentAndSizedByItsPixels) {
    // A PNG under a JPEG's name, and a GIF under a PNG's name.
    ASSERT_TRUE(importAndWait(write("My_Poster-final.jpg", png(160, 100))));
    ASSERT_TRUE(home->options().selectedImage.get());
    EXPECT_EQ(home->options().selectedImage.get()->pixelWidth, 160);
    EXPECT_EQ(home->options().selectedImage.get()->pixelHeight, 100);
    EXPECT_EQ(home->options().selectedImage.get()->displayName, "My Poster final");
    EXPECT_TRUE(home->options().hasInitiatedSourceOption.get());
    EXPECT_EQ(folders, std::vector<std::string>{"My Poster final"});

    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 20);
    // gdk-pixbuf takes the fill colour as red, green, blue, alpha, so this is red. pixelAt puts
    // alpha first, which is why the same red is compared as 0xFFFF0000 below.
    gdk_pixbuf_fill(pixbuf, 0xFF000000);
    const auto gif = dir.path() / "anim.bmp.png";
    // gdk-pixbuf writes no GIF; BMP stands for the formats it reads for us.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, gif.c_str(), "bmp", nullptr, nullptr));
    g_object_unref(pixbuf);
    // Puts the page state left by the first image back, so that the second file is taken as a
    // fresh choice.
    home->options().isImagePageTransitioning = false;
    home->options().isShowingImageSelection = false;
    ASSERT_TRUE(importAndWait(gif));
    ASSERT_TRUE(home->options().selectedImage.get());
    EXPECT_EQ(home->options().selectedImage.get()->pixelWidth, 30);
    EXPECT_EQ(home->options().selectedImage.get()->image->pixelAt(0, 0), 0xFFFF0000u);
}

// A FIFO chosen as the image once held a worker of the shared pool for good, so that after one
// choice per core no image opened any more; a picture padded past the size limit was read whole
// and accepted. Each is refused at once with the toast, and the next image still opens.
TEST_F(ImageImportTest, ChosenFilesThatAreNoRegularFileOrTooLargeAreRefusedAndTheNextImageOpens) {
    const auto pipe = dir.path() / "pipe.png";
    // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto padded = write("padded.png", png(64, 64));
    // Growing the file leaves the whole PNG at its start and adds zeros up to one byte over the
    // limit. The picture itself is still good, so the size alone must be the reason for refusing
    // it.
    ASSERT_EQ(::truncate(padded.c_str(), static_cast<off_t>(codec::kMaxImageFileBytes + 1)), 0);
    std::vector<std::filesystem::path> chosen{padded, "/dev/zero"};
    // One more pipe than there are processors: with 8 cores, 9 of them. If each kept a worker
    // waiting, the pool would run dry and one of the waits, or the good image after the loop,
    // would fail.
    chosen.insert(chosen.end(), g_get_num_processors() + 1, pipe);
    for (const auto& file : chosen) {
        SCOPED_TRACE(file);
        home->sourceToastPhase = std::nullopt;
        home->sourceToastTask.cancel();
        ASSERT_TRUE(importAndWait(file));
        EXPECT_EQ(home->sourceToastMessage, HomeSourceOptionsModel::imageOpenFailureMessage);
        EXPECT_FALSE(home->options().selectedImage.get());
    }
    // An ordinary picture comes last, to show that the refusals have left the import able to work.
    ASSERT_TRUE(importAndWait(write("after.png", png(30, 20))));
    ASSERT_TRUE(home->options().selectedImage.get());
    EXPECT_EQ(home->options().selectedImage.get()->pixelWidth, 30);
}

// A photo stored 400 × 600 and tagged to be turned a quarter clockwise: the card said 400 × 600
// and the picture lay on its side.
TEST_F(ImageImportTest, AJpegTaggedToBeTurnedIsShownAndSizedUpright) {
    std::vector<std::uint32_t> pixels(400 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 400; ++x) pixels[y * 400 + x] = y < 300 ? 0xFFFF0000 : 0xFF0000FF;  // red over blue
    // JPEG loses exact colours, so the checks below ask for a strong channel above 200 and not for
    // equal pixels.
    const auto stored = *codec::encodeJPEG(*Image::fromPixels(400, 600, std::move(pixels)));
    ASSERT_TRUE(importAndWait(write("portrait.jpg", jpegWithOrientation(stored, 6))));
    ASSERT_TRUE(home->options().selectedImage.get());
    const auto& selected = *home->options().selectedImage.get();
    EXPECT_EQ(selected.pixelWidth, 600);
    EXPECT_EQ(selected.pixelHeight, 400);
    // Checks the picture itself and not only the recorded size, since the two could disagree if
    // just the numbers were swapped.
    ASSERT_EQ(selected.image->pixelWidth(), 600);
    // Turned clockwise, the stored bottom (blue) is on the left.
    EXPECT_GT(selected.image->pixelAt(100, 200) & 0xFF, 200u);
    // A stored pixel (x, y) is shown at (599 − y, x). The point (500, 200) therefore comes from
    // stored row 99, in the red half, and (100, 200) from row 499, in the blue half.
    EXPECT_GT(selected.image->pixelAt(500, 200) >> 16 & 0xFF, 200u);
}

TEST_F(ImageImportTest, ALaterChoiceSupersedesOneStillDecoding) {
    const auto first = write("first.png", png(50, 50));
    const auto second = write("second.png", png(80, 20));
    // The main loop does not run between the two calls, so the first result cannot have been
    // delivered when the second choice is made.
    home->importImage(first);
    home->importImage(second);
    ASSERT_TRUE(pumpUntil([&] { return !home->options().isImportingImage.get(); }, &clock, 20));
    // The importing flag may drop while the first decode is still running. Draining the background
    // work gives its late result the chance to arrive, and the checks then show that it neither
    // replaced the second image nor made a folder.
    ASSERT_TRUE(drainBackgroundWork(&clock));
    ASSERT_TRUE(home->options().selectedImage.get());
    EXPECT_EQ(home->options().selectedImage.get()->displayName, "second");
    EXPECT_EQ(folders.size(), 1u);
}

}  // namespace

}  // namespace velra::testing
