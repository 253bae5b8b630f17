/*
 * Holds three self-running scripts that act inside the loaded page. The first stays in force by
 * itself once its style element is in place. The other two judge the page as it is at that moment
 * and keep nothing between runs, so a page that is still changing needs them run again.
 */
#include "web/FigmaPageScripts.h"

namespace velra {

// At document start there may be no head yet, so the style goes under the root element, or nowhere
// if that is missing too. The second insert at DOMContentLoaded covers both cases, and having the
// same rule twice changes nothing.
const char* const previewInteractionLockScript = R"JS((() => {
  const rule = 'html, body, body * {' +
    ' pointer-events: none !important;' +
    ' -webkit-user-select: none !important;' +
    ' user-select: none !important;' +
    ' -webkit-user-drag: none !important;' +
    ' caret-color: transparent !important; }';
  const insert = () => {
    const parent = document.head || document.documentElement;
    if (!parent) return;
    const style = document.createElement('style');
    style.textContent = rule;
    parent.appendChild(style);
  };
  insert();
  document.addEventListener('DOMContentLoaded', insert, { once: true });
})();)JS";

// Candidates are the root, the body and the ancestors of each iframe or canvas larger than a
// quarter of the window both ways. Of these, only boxes that cover about the whole window and have
// a dark, nearly grey background lose it: every channel under 58, with a spread under 22. So
// rgb(30, 30, 30) is cleared, while rgb(20, 20, 50), with a spread of 30, stays. Root and body end
// up transparent whatever their colour. The inline "important" priority keeps ordinary page rules
// from bringing the colour back.
const char* const figmaBackgroundNeutralizerScript = R"JS((() => {
  const vw = Math.max(window.innerWidth, 1);
  const vh = Math.max(window.innerHeight, 1);
  const darkNeutral = (colour) => {
    const m = /^rgba?\(\s*([\d.]+)\s*[,\s]\s*([\d.]+)\s*[,\s]\s*([\d.]+)\s*(?:[,\/]\s*([\d.]+%?)\s*)?\)$/i.exec(colour || '');
    if (!m) return false;
    const r = Number(m[1]), g = Number(m[2]), b = Number(m[3]);
    let a = 1;
    if (m[4] !== undefined) a = m[4].endsWith('%') ? parseFloat(m[4]) / 100 : Number(m[4]);
    if (!(a >= 0.05)) return false;
    const max = Math.max(r, g, b), min = Math.min(r, g, b);
    return max < 58 && max - min < 22;
  };
  const root = document.documentElement;
  const body = document.body;
  const candidates = new Set();
  if (root) candidates.add(root);
  if (body) candidates.add(body);
  for (const surface of document.querySelectorAll('iframe, canvas')) {
    const r = surface.getBoundingClientRect();
    if (!(r.width > 0.25 * vw && r.height > 0.25 * vh)) continue;
    for (let p = surface.parentElement; p && p !== root; p = p.parentElement) candidates.add(p);
  }
  const firstCanvas = document.querySelector('canvas');
  for (const el of candidates) {
    const r = el.getBoundingClientRect();
    const covers = r.width >= 0.94 * vw && r.height >= 0.94 * vh && r.left <= 0.03 * vw && r.top <= 0.03 * vh;
    if (!covers || el === firstCanvas) continue;
    if (!darkNeutral(getComputedStyle(el).backgroundColor)) continue;
    el.style.setProperty('background-color', 'transparent', 'important');
    el.style.setProperty('background-image', 'none', 'important');
  }
  if (root) root.style.setProperty('background-color', 'transparent', 'important');
  if (body) body.style.setProperty('background-color', 'transparent', 'important');
  return true;
})())JS";

// Any visible busy element, unfinished document, loading font or visible unfinished image gives
// false before the render surface is looked at. Hidden, nearly transparent or tiny elements do not
// count, so a spinner left in the page but faded out does not block. Frames of another origin
// cannot be read and are skipped, so only their box in the outer page counts. The surface must
// reach 45% of the window both ways, which is 648 × 405 in a 1440 × 900 window.
const char* const figmaReadinessScript = R"JS((() => {
  const vw = Math.max(window.innerWidth, 1);
  const vh = Math.max(window.innerHeight, 1);
  const visible = (el) => {
    if (!el) return false;
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    const style = view.getComputedStyle(el);
    if (!style || style.display === 'none' || style.visibility === 'hidden') return false;
    const opacity = style.opacity === '' ? 1 : Number(style.opacity);
    if (!(opacity > 0.02)) return false;
    const r = el.getBoundingClientRect();
    return r.width > 2 && r.height > 2;
  };
  const docs = [document];
  for (const frame of document.querySelectorAll('iframe')) {
    try {
      if (frame.contentDocument) docs.push(frame.contentDocument);
    } catch (e) {}
  }
  const busySelector = '[role="progressbar"], progress, [aria-busy="true"],' +
    ' [data-testid*="loading" i], [data-testid*="spinner" i], [class*="loading" i], [class*="spinner" i]';
  for (const d of docs) {
    for (const el of d.querySelectorAll(busySelector)) if (visible(el)) return false;
    if (d.readyState !== 'complete') return false;
    if (d.fonts && d.fonts.status === 'loading') return false;
    for (const img of d.images) if (visible(img) && !img.complete) return false;
  }
  for (const el of document.querySelectorAll('iframe, canvas, svg')) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.width >= 0.45 * vw && r.height >= 0.45 * vh) return true;
  }
  return false;
})())JS";

}  // namespace velra
