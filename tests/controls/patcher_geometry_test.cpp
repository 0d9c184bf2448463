// Node size, node hit test and wire hit test of the patcher, as plain functions.
#include <gtest/gtest.h>

#include "controls/patchergeometry.h"

TEST(PatcherGeometry, NodeSizeFollowsCaptionOrWidestSocketRow) {
    struct Case {
        int captionWidth, inlets, outlets, width;
    };
    const Case cases[] = {
        {0, 0, 0, 14},   // empty caption, no sockets: max(0 + 14, 0 + 4)
        {50, 0, 0, 64},  // caption plus 7 pixels each side
        {10, 3, 1, 64},  // three inlets need 3 * 20 + 4
        {10, 1, 4, 84},  // the wider row of sockets counts
        {100, 2, 2, 114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.captionWidth << " px, " << c.inlets << " in, " << c.outlets << " out");
        EXPECT_EQ(PatcherNodeWidth(c.captionWidth, c.inlets, c.outlets), c.width);
    }
    EXPECT_EQ(PatcherNodeHeight(16), 30);
}

TEST(PatcherGeometry, WirePointsSitJustOutsideTheNode) {
    const NXPatcherRect r{100, 50, 164, 80};
    EXPECT_EQ(PatcherInletPoint(r, 0), (NXPatcherPoint{112, 49}));
    EXPECT_EQ(PatcherInletPoint(r, 2), (NXPatcherPoint{152, 49}));
    EXPECT_EQ(PatcherOutletPoint(r, 1), (NXPatcherPoint{132, 80}));
}

TEST(PatcherGeometry, NodeHitTestFindsStripsAndSockets) {
    // A 64 x 30 node at (100, 50) with 2 inlets and 1 outlet.
    const NXPatcherRect r{100, 50, 164, 80};
    struct Case {
        int x, y;
        NXPatcherNodeHit hit;
    };
    const Case cases[] = {
        {100, 50, {npInlet, 0}},   // the left edge truncates toward zero into inlet 0
        {121, 55, {npInlet, 0}},   // (121 - 102) / 20 = 0, bottom row of the strip
        {122, 55, {npInlet, 1}},
        {142, 52, {npBody, -1}},   // past the last inlet
        {120, 56, {npBody, -1}},   // below the inlet strip
        {120, 74, {npBody, -1}},   // Bottom - 6
        {120, 75, {npOutlet, 0}},  // Bottom - 5
        {130, 79, {npBody, -1}},   // outlet strip past the only outlet
        {163, 79, {npBody, -1}},
        {164, 60, {npNone, -1}},  // Right is exclusive
        {120, 80, {npNone, -1}},  // Bottom is exclusive
        {99, 60, {npNone, -1}},
        {120, 49, {npNone, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const NXPatcherNodeHit hit = PatcherNodeHitTest(r, 2, 1, c.x, c.y);
        EXPECT_EQ(hit.Part, c.hit.Part);
        EXPECT_EQ(hit.Index, c.hit.Index);
    }
}

TEST(PatcherGeometry, NodeWithoutSocketsIsAllBody) {
    // 14 pixels wide: the top 6 rows hit the body, not a socket.
    const NXPatcherRect r{0, 0, 14, 30};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 14; ++x) ASSERT_EQ(PatcherNodeHitTest(r, 0, 0, x, y).Part, npBody) << x << ", " << y;
}

TEST(PatcherGeometry, WireHitTestCoversDownwardVerticalAndUpwardWires) {
    struct Case {
        const char* what;
        NXPatcherPoint start, end;
        int x, y;
        bool hit;
    };
    const Case cases[] = {
        // A vertical wire going down is hit within 2 pixels on either side.
        {"vertical, on the line", {50, 10}, {50, 60}, 50, 30, true},
        {"vertical, 2 left", {50, 10}, {50, 60}, 48, 30, true},
        {"vertical, 2 right", {50, 10}, {50, 60}, 52, 30, true},
        {"vertical, 3 left", {50, 10}, {50, 60}, 47, 30, false},
        {"vertical, 3 right", {50, 10}, {50, 60}, 53, 30, false},
        {"vertical, just inside the top band", {50, 10}, {50, 60}, 50, 9, true},
        {"vertical, top band edge is open", {50, 10}, {50, 60}, 50, 8, false},
        {"vertical, just inside the bottom band", {50, 10}, {50, 60}, 50, 61, true},
        {"vertical, bottom band edge is open", {50, 10}, {50, 60}, 50, 62, false},
        // A diagonal going down follows the line sampled 2 rows above and below.
        {"diagonal, on the line", {0, 0}, {40, 40}, 20, 20, true},
        {"diagonal, inside the sampled span", {0, 0}, {40, 40}, 24, 27, true},
        {"diagonal, left of the span", {0, 0}, {40, 40}, 20, 27, false},
        // A wire going up is hit anywhere in its horizontal span inside the band.
        {"upward, far from the line", {20, 100}, {80, 40}, 25, 45, true},
        {"upward, left end", {20, 100}, {80, 40}, 20, 70, true},
        {"upward, right end", {20, 100}, {80, 40}, 80, 70, true},
        {"upward, left of span", {20, 100}, {80, 40}, 19, 70, false},
        {"upward, right of span", {20, 100}, {80, 40}, 81, 70, false},
        {"upward, above the band", {20, 100}, {80, 40}, 50, 38, false},
        {"upward, inside the top band", {20, 100}, {80, 40}, 50, 39, true},
        {"upward, below the band", {20, 100}, {80, 40}, 50, 102, false},
        {"level wire", {10, 30}, {60, 30}, 35, 31, true},
        {"level wire, above the band", {10, 30}, {60, 30}, 35, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PatcherWireHitTest(c.start, c.end, c.x, c.y), c.hit);
    }
}
