/*
 * Fits every picture to a page size, then places the pages in two passes. The first walks them in
 * list order, in provisional coordinates with the first page's left edge at x 0 and its centre at
 * y 0. The second shifts all centres so the anchor page lands on 0, 0 and measures the extents.
 * List order matters: a duplicate whose parent is absent or comes later in the list joins the row
 * like an original.
 */
#include "editor/VelraEditorArrangement.h"

#include <algorithm>

namespace velra {

// With no reference and a 1000 × 800 viewport the box is 840 × 800: a 1600 × 800 picture is bound
// by width and gives 840 × 420, a 400 × 800 one by height and gives 400 × 800.
Size fittedPageSize(Size picture, Size viewport, Size referenceViewport) {
    const Size box = referenceViewport.width > 0 && referenceViewport.height > 0
                         ? referenceViewport
                         : Size{std::max(viewport.width - 160, 1.0), viewport.height};
    const double aspect = picture.height > 1 ? picture.width / picture.height : picture.width;
    // Written as a negation so that a NaN aspect is refused too.
    if (!(aspect > 0 && box.width > 0 && box.height > 0)) return {};
    if (aspect > box.width / box.height) return {box.width, box.width / aspect};
    return {box.height * aspect, box.height};
}

VelraEditorArrangement makeEditorArrangement(const EditorArrangementInput& input, Size viewport) {
    VelraEditorArrangement a;
    const auto& items = input.items;
    if (items.empty()) return a;
    for (const auto& item : items)
        a.sizes.push_back(fittedPageSize(item.pictureSize(), viewport, input.referenceViewportSize));

    const double gapX = std::max(0.55 * viewport.width, 160.0);
    const double gapY = std::max(0.34 * viewport.height, 120.0);

    struct Placed {
        Point centre;
        Size size;
    };
    std::unordered_map<Uuid, Placed> placed;
    std::unordered_map<Uuid, int> rightCount, belowCount;
    std::vector<Rect> frames;
    double rightmost = 0;
    auto frameAt = [](Point c, Size s) { return Rect{c.x - s.width / 2, c.y - s.height / 2, s.width, s.height}; };
    auto taken = [&](const Rect& r) {
        return std::any_of(frames.begin(), frames.end(), [&](const Rect& f) { return f.intersects(r); });
    };

    for (std::size_t i = 0; i < items.size(); ++i) {
        const Size s = a.sizes[i];
        Point c;
        const Placed* parent = nullptr;
        Uuid parentID;
        if (auto p = input.duplicateParents.find(items[i].id); p != input.duplicateParents.end()) {
            if (auto q = placed.find(p->second); q != placed.end()) {
                parent = &q->second;
                parentID = p->second;
            }
        }
        if (parent) {
            auto d = input.duplicateDirections.find(items[i].id);
            const bool below = d != input.duplicateDirections.end() && d->second == VelraEditorDuplicateDirection::below;
            // At least 160 across or 120 down, so each retry gets further from the parent.
            Point step;
            if (below) {
                const int k = belowCount[parentID]++;
                c = {parent->centre.x,
                     parent->centre.y + parent->size.height / 2 + gapY + s.height / 2 + k * (s.height + gapY)};
                step = {0, s.height + gapY};
            } else {
                // With a 550 gap and pages 840 wide, a parent centred at 420 puts its first
                // duplicate at 1810 and its second at 3200. Slots skipped below do not advance the
                // count.
                const int k = rightCount[parentID]++;
                c = {parent->centre.x + parent->size.width / 2 + gapX + s.width / 2 + k * (s.width + gapX),
                     parent->centre.y};
                step = {s.width + gapX, 0};
            }
            while (taken(frameAt(c, s))) c = {c.x + step.x, c.y + step.y};
        } else {
            // The right edge covers duplicates as well, so an original needs no overlap test.
            const double left = i == 0 ? 0 : rightmost + gapX;
            c = {left + s.width / 2, 0};
        }
        rightmost = std::max(rightmost, c.x + s.width / 2);
        placed[items[i].id] = {c, s};
        frames.push_back(frameAt(c, s));
        a.centers.push_back(c.x);
        a.centerYs.push_back(c.y);
    }

    // An index out of range falls back to the nearest page; the early return for no items keeps
    // the upper bound from going below 0.
    const std::size_t anchor = std::size_t(std::clamp(input.anchorIndex, 0, int(items.size()) - 1));
    // Copied first, because the loop overwrites the anchor's own centre.
    const double ax = a.centers[anchor], ay = a.centerYs[anchor];
    for (std::size_t i = 0; i < items.size(); ++i) {
        a.centers[i] -= ax;
        a.centerYs[i] -= ay;
        const double l = a.centers[i] - a.sizes[i].width / 2, r = a.centers[i] + a.sizes[i].width / 2;
        const double t = a.centerYs[i] - a.sizes[i].height / 2, b = a.centerYs[i] + a.sizes[i].height / 2;
        a.minimumX = i == 0 ? l : std::min(a.minimumX, l);
        a.maximumX = i == 0 ? r : std::max(a.maximumX, r);
        a.minimumY = i == 0 ? t : std::min(a.minimumY, t);
        a.maximumY = i == 0 ? b : std::max(a.maximumY, b);
    }
    a.contentSize = {a.maximumX - a.minimumX, a.maximumY - a.minimumY};
    return a;
}

}  // namespace velra
