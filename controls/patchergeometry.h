// Geometry of the patcher's nodes and wires, free of any window so that it can
// be used (and tested) on its own. Coordinates are client pixels; a rectangle's
// Right and Bottom are exclusive.
#pragma once

#include <algorithm>

struct NXPatcherRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const NXPatcherRect&) const = default;
};

struct NXPatcherPoint {
    int X = 0, Y = 0;
    bool operator==(const NXPatcherPoint&) const = default;
};

// Sockets sit in 20-pixel columns starting 2 pixels inside the node's left edge.
inline constexpr int PatcherSocketPitch = 20;

// A node is as wide as its caption plus 7 pixels each side, or as wide as its
// widest socket row; it is as high as the caption plus 7 pixels above and below.
inline int PatcherNodeWidth(int captionWidth, int inletCount, int outletCount) {
    return std::max(captionWidth + 14, PatcherSocketPitch * std::max(inletCount, outletCount) + 4);
}
inline int PatcherNodeHeight(int captionHeight) { return captionHeight + 14; }

// Where a wire meets inlet i (one pixel above the node) and outlet i (just below it).
inline NXPatcherPoint PatcherInletPoint(const NXPatcherRect& bounds, int inlet) {
    return {bounds.Left + PatcherSocketPitch * inlet + 12, bounds.Top - 1};
}
inline NXPatcherPoint PatcherOutletPoint(const NXPatcherRect& bounds, int outlet) {
    return {bounds.Left + PatcherSocketPitch * outlet + 12, bounds.Bottom};
}

enum NXPatcherNodePart { npNone, npBody, npInlet, npOutlet };

struct NXPatcherNodeHit {
    NXPatcherNodePart Part = npNone;
    int Index = -1;  // socket index for npInlet / npOutlet, else -1
    bool operator==(const NXPatcherNodeHit&) const = default;
};

// The top 6 rows are the inlet strip and the bottom 5 the outlet strip; a point in
// a strip past the last socket is on the body.
inline NXPatcherNodeHit PatcherNodeHitTest(const NXPatcherRect& bounds, int inletCount, int outletCount,
                                           int x, int y) {
    if (!bounds.Contains(x, y)) return {};
    // Integer division truncates toward zero, so the two pixels left of socket 0's
    // column still belong to socket 0.
    const int index = (x - bounds.Left - 2) / PatcherSocketPitch;
    if (y <= bounds.Top + 5) return index < inletCount ? NXPatcherNodeHit{npInlet, index} : NXPatcherNodeHit{npBody, -1};
    if (y < bounds.Bottom - 5) return {npBody, -1};
    return index < outletCount ? NXPatcherNodeHit{npOutlet, index} : NXPatcherNodeHit{npBody, -1};
}

// A wire from start (an outlet) to end (an inlet). Inside the vertical span
// widened by 2 pixels, a downward wire is hit within 2 pixels of the line sampled
// 2 rows above and below the pointer; an upward or level wire is hit anywhere in
// its horizontal span.
inline bool PatcherWireHitTest(NXPatcherPoint start, NXPatcherPoint end, int x, int y) {
    const int x0 = start.X, y0 = start.Y, x1 = end.X, y1 = end.Y;
    if (!(std::min(y0, y1) - 2 < y && y < std::max(y0, y1) + 2)) return false;
    if (y1 > y0) {
        const float slope = float(x1 - x0) / float(y1 - y0);
        const int xa = static_cast<int>(float(x0) + float(y - y0 - 2) * slope);
        const int xb = static_cast<int>(float(x0) + float(y - y0 + 2) * slope);
        return std::min(xa, xb) - 2 <= x && x <= std::max(xa, xb) + 2;
    }
    return std::min(x0, x1) <= x && x <= std::max(x0, x1);
}
