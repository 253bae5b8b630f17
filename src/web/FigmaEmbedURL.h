#pragma once
// Figma prototype links and the embed address a live preview loads.

#include <functional>

#include "core/Url.h"

namespace velra {

// Figma's own web domain: prototype links live on it or on one of its subdomains.
inline constexpr const char* kFigmaWebDomain = "figma.com";

// The address's host, in any letter case and without trailing dots, is Figma's domain or one of its
// subdomains.
bool isOnFigmaWebDomain(const Url& url);

// The link with "hide-ui=1", "scaling=scale-down-width" and "content-scaling=fixed" appended in
// this order after its other query items, which keep their order and text; items of those three
// names, in any letter case, are removed first. A link that cannot be rebuilt comes back unchanged.
Url figmaEmbedURL(const Url& url);

// An address on Figma's own domain or one of its subdomains whose path, in any letter case, is
// "/proto" or begins "/proto/". The scheme is not looked at: the website field uses it to point a
// prototype link typed there to the Figma row.
bool isFigmaPrototypeLink(const Url& url);

// What a live preview may load: a prototype link over https.
bool isLoadableFigmaPrototypeLink(const Url& url);

// What our Figma web views and requests start on: isLoadableFigmaPrototypeLink, unless a test
// replaced the check.
bool mayLoadFigmaPrototypeLink(const Url& url);
// Replaces that check (nullptr restores it). Tests only: they serve prototype-shaped pages from
// loopback addresses.
void setFigmaLinkCheckForTesting(std::function<bool(const Url&)> check);

}  // namespace velra
