// The profile model's version and links. The documentation site is a build setting, seen by this file only.

#include "account/ProfileModel.h"

#include "core/Url.h"
#include "web/ExternalURLOpener.h"

#ifndef VELRA_BUILT_DOCS_SITE
#define VELRA_BUILT_DOCS_SITE ""
#endif

namespace velra {

namespace {

std::optional<std::string> sitePage(const std::string& path) {
    // Trailing slashes are dropped because the path brings its own; a site ending in two of them
    // still gives a single slash before "docs".
    std::string site = ProfileModel::documentationSite();
    while (!site.empty() && site.back() == '/') site.pop_back();
    auto url = Url::parse(site + path);
    // Only web addresses with a host pass, so a file path or another scheme is not handed to the
    // external opener.
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty()) return std::nullopt;
    return url->string();
}

}  // namespace

std::string ProfileModel::appShortVersion() {
#ifdef VELRA_VERSION
    const std::string version = VELRA_VERSION;
#else
    const std::string version;
#endif
    // Falls back to a fixed number when the build supplies none.
    return version.empty() ? std::string("1.26") : version;
}

std::string ProfileModel::documentationSite() { return VELRA_BUILT_DOCS_SITE; }

std::optional<std::string> ProfileModel::changelogURL() { return sitePage("/docs/changelog"); }
std::optional<std::string> ProfileModel::documentationURL() { return sitePage("/docs"); }

void ProfileModel::openChangelog() {
    // Without a usable page the request does nothing, and no message is shown.
    if (auto url = changelogURL()) openURLExternally(*url);
}

void ProfileModel::openDocumentation() {
    if (auto url = documentationURL()) openURLExternally(*url);
}

}  // namespace velra
