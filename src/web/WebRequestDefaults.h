#pragma once
// What every web request of Velra carries: the fixed user agent, sent both as the web view's user
// agent and as the "User-Agent" header of the requests we build, and the page-load time-out.

namespace velra {

inline constexpr const char* kVelraUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

// How long a page request of a presented website or prototype may wait for its first response.
inline constexpr double kWebPageRequestTimeout = 35.0;

}  // namespace velra
