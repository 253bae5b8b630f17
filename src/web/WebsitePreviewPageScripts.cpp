/*
 * Prepares a page for an offscreen picture and judges the result. The guard script acts first, at
 * document start, and the readiness script later works on the loaded page and returns a boolean.
 * They depend on each other: the guard's rules turn off smooth scrolling and animations, so the
 * later jump to the top lands at once. The pixel test is separate from both and looks only at the
 * finished image, so it also catches a page that reports itself ready but shows a flat surface.
 */
#include "web/WebsitePreviewPageScripts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ui/ImageResampling.h"

namespace velra {

// The peer connection names are defined as neither writable nor configurable, so page scripts
// cannot put them back. Each step has its own try, so one failure does not stop the rest. The
// style is installed twice: at document start there may be no head or even no root element yet,
// and the second copy, added at DOMContentLoaded, comes after styles already in the head.
const char* const previewGuardScript = R"JS((() => {
  // A visual-only preview never needs the camera, the microphone or WebRTC peer sockets; blocking
  // them at document start also keeps a page's background scripts from asking for inbound
  // networking.
  for (const name of ['RTCPeerConnection', 'webkitRTCPeerConnection']) {
    try {
      Object.defineProperty(window, name, { value: undefined, writable: false, configurable: false });
    } catch (e) {}
  }
  try {
    if (navigator.mediaDevices) {
      const refuse = () => Promise.reject(new DOMException('Disabled in preview'));
      navigator.mediaDevices.getUserMedia = refuse;
      navigator.mediaDevices.getDisplayMedia = refuse;
    }
  } catch (e) {}
  const rules =
    'html, body, body * {' +
    ' pointer-events: none !important;' +
    ' -webkit-user-select: none !important;' +
    ' user-select: none !important;' +
    ' -webkit-user-drag: none !important;' +
    ' caret-color: transparent !important;' +
    ' scroll-behavior: auto !important; }' +
    ' *, *::before, *::after {' +
    ' animation: none !important;' +
    ' transition: none !important; }';
  const install = () => {
    const parent = document.head || document.documentElement;
    if (!parent) return;
    const style = document.createElement('style');
    style.textContent = rules;
    parent.appendChild(style);
  };
  install();
  document.addEventListener('DOMContentLoaded', install, { once: true });
})();)JS";

// The waits are capped at 80 ms for fonts and 120 ms for images, so a slow resource makes the
// answer false instead of blocking. An image that fails to load counts as settled. An element goes
// only if it matches a selector, is fixed, sticky or a dialog, and contains a popup word; a fixed
// menu without such a word stays. Backdrops are searched only after a removal and must cover three
// quarters of each side, 750 by 600 in a 1000 by 800 window. The isConnected checks skip elements
// that left with a removed ancestor.
const char* const paintReadinessScript = R"JS(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
try {
  if (document.fonts && document.fonts.ready) await Promise.race([document.fonts.ready, sleep(80)]);
} catch (e) {}

const visibleImages = Array.from(document.images).filter((image) => {
  const rect = image.getBoundingClientRect();
  return rect.bottom >= 0 && rect.top <= window.innerHeight;
});
const settled = (image) => image.complete ? Promise.resolve() : new Promise((resolve) => {
  image.addEventListener('load', resolve, { once: true });
  image.addEventListener('error', resolve, { once: true });
});
await Promise.race([Promise.all(visibleImages.map(settled)), sleep(120)]);

const candidateSelectors = [
  '[role="dialog"]', '[aria-modal="true"]',
  '[id*="cookie" i]', '[class*="cookie" i]', '[id*="consent" i]', '[class*="consent" i]',
  '[aria-label*="cookie" i]', '[id*="onetrust" i]', '[class*="onetrust" i]',
  '[id*="trustarc" i]', '[class*="trustarc" i]', '[id*="didomi" i]', '[class*="didomi" i]',
  '[id*="gdpr" i]', '[class*="gdpr" i]', '[id*="cmp" i]', '[class*="cmp" i]',
  '[class*="newsletter" i]', '[class*="subscribe" i]', '[class*="modal" i]',
];
const popupWords = [
  'cookie', 'consent', 'privacy preferences', 'manage preferences', 'accept all', 'allow all',
  'newsletter', 'subscribe', 'notifications', 'sign up', 'log in to continue',
];
const isOverlay = (element) => {
  const position = getComputedStyle(element).position;
  return position === 'fixed' || position === 'sticky' ||
    element.getAttribute('role') === 'dialog' || element.getAttribute('aria-modal') === 'true';
};
const textOf = (element) => (element.innerText || element.textContent || '').toLowerCase();
let removed = 0;
for (const selector of candidateSelectors) {
  for (const element of document.querySelectorAll(selector)) {
    if (!element.isConnected) continue;
    if (isOverlay(element) && popupWords.some((word) => textOf(element).includes(word))) {
      element.remove();
      removed += 1;
    }
  }
}
if (removed > 0) {
  const backdrops = '[class*="backdrop" i], [class*="overlay" i], [data-testid*="overlay" i]';
  for (const element of document.querySelectorAll(backdrops)) {
    if (!element.isConnected || getComputedStyle(element).position !== 'fixed') continue;
    const rect = element.getBoundingClientRect();
    if (rect.width >= 0.75 * window.innerWidth && rect.height >= 0.75 * window.innerHeight) element.remove();
  }
  document.documentElement.style.overflow = 'hidden';
  if (document.body) document.body.style.overflow = 'hidden';
}

window.scrollTo(0, 0);
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
await sleep(8);

return document.readyState === 'complete' &&
  (!document.fonts || document.fonts.status === 'loaded') &&
  visibleImages.every((image) => image.complete);
)JS";

// Example: a plain white page has all 1440 samples opaque but no edges, so it is rejected.
bool snapshotHasVisibleContent(const ImageRef& image) {
    constexpr int kWidth = 48, kHeight = 30;
    if (!image) return false;
    // The whole image is squeezed into the sample; for a 2900 by 1800 snapshot one sample pixel
    // stands for about 60 by 60 pixels, so fine detail is averaged or skipped.
    const ImageRef sample = resampleImage(
        *image, {0, 0, double(image->pixelWidth()), double(image->pixelHeight())}, kWidth, kHeight);
    if (!sample) return false;

    // Premultiplied ARGB words: the same values a premultiplied RGBA bitmap holds.
    struct Pixel {
        int a, r, g, b;
    };
    auto pixelAt = [&](int x, int y) {
        const std::uint32_t p = sample->pixelAt(x, y);
        // For example 0xFF204060 gives alpha 255, red 32, green 64 and blue 96.
        return Pixel{int(p >> 24), int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    };
    auto opaque = [](const Pixel& p) { return p.a > 32; };

    int opaqueCount = 0, edges = 0;
    // The bounds start inverted so that the first opaque pixel sets both; with no opaque pixel the
    // differences stay at -255 and hasRange is false.
    int minR = 255, minG = 255, minB = 255, maxR = 0, maxG = 0, maxB = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Pixel p = pixelAt(x, y);
            if (!opaque(p)) continue;
            ++opaqueCount;
            minR = std::min(minR, p.r), maxR = std::max(maxR, p.r);
            minG = std::min(minG, p.g), maxG = std::max(maxG, p.g);
            minB = std::min(minB, p.b), maxB = std::max(maxB, p.b);
            // The last column has no right neighbour, but it has already counted towards coverage
            // and range.
            if (x + 1 == kWidth) continue;
            const Pixel q = pixelAt(x + 1, y);
            // One channel is enough: 200 beside 225 is an edge, 200 beside 224 is not.
            if (opaque(q) && (std::abs(p.r - q.r) >= 25 || std::abs(p.g - q.g) >= 25 || std::abs(p.b - q.b) >= 25))
                ++edges;
        }
    }
    const bool hasRange = maxR - minR >= 9 || maxG - minG >= 9 || maxB - minB >= 9;
    // The comparisons are strict: 720 opaque samples are too few and 721 enough, and at least 4
    // edges are needed.
    return opaqueCount > kWidth * kHeight / 2 && edges > 3 && hasRange;
}

}  // namespace velra
