#pragma once
// One placeholder photo for the whole process, shown when a website names no social image that
// loads or a Figma prototype gives no thumbnail. Fetched once and kept after the first success;
// any number of callers share one fetch; a failed fetch leaves nothing, so the next call fetches
// again. Main thread only.
//
//   auto image = co_await sharedFallbackPresentationImage();   // in a Task; null: none now

#include <functional>
#include <string>

#include "core/Image.h"
#include "core/Task.h"

namespace velra {

class HttpClient;

// The address used when VELRA_PLACEHOLDER_PHOTO_URL is not set.
inline constexpr const char* kDefaultFallbackPresentationImageURL = "https://picsum.photos/id/10/2400/1500.jpg";

// VELRA_PLACEHOLDER_PHOTO_URL when set and not empty, else the default; read at every fetch.
std::string fallbackPresentationImageURL();

// Hands the shared image, or null when it cannot be had now, to `done` on the main thread: at
// once when it is cached, else when the fetch in flight (joined, or started now) ends.
void requestSharedFallbackPresentationImage(std::function<void(ImageRef)> done);

// The same, to await in a task.
CallbackAwaiter<ImageRef> sharedFallbackPresentationImage();

// Tests: fetch through `client` (nullptr: the shared client) and forget the cached image. Not
// while a fetch is in flight.
void resetSharedFallbackPresentationImageForTesting(HttpClient* client = nullptr);

}  // namespace velra
