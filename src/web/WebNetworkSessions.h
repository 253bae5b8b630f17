#pragma once
// The network sessions (website data stores) of our web views.

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace velra {

// Presented websites: persistent, under our data folder ("WebsiteData"), so logins and cookies
// stay until the privacy panel clears them. Made on first use; downloads are refused.
WebKitNetworkSession* websiteNetworkSession();

// All Figma web views: one non-persistent session for the life of the process.
WebKitNetworkSession* sharedFigmaWebsiteDataStore();

// A new non-persistent session of its own (the offscreen preview loaders); the caller owns the
// returned reference.
WebKitNetworkSession* makeEphemeralNetworkSession();

}  // namespace velra
