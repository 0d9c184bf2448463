/*
 * Keeps a level per channel and, derived from it, the count of lit segments. SetValues recomputes
 * that count through LitCount and repaints only the band of segments between the old and new
 * counts. Relayout rebuilds the colour table and every lit count whenever the segment count,
 * channel count or orientation changes. SegmentRect derives each rectangle from the current widget
 * size, and paintEvent draws the frame and then the lit segments of each channel in their colours.
 */
#include "controls/nxdwmeter.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>

#include "controls/nxdraw.h"

namespace {

const QColor Green(0, 128, 0);
const QColor BrightGreen(0, 255, 0);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);

}  // namespace

NXDWMeter::NXDWMeter(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle first, so Qt need not clear the background before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
    Relayout();
}

QSize NXDWMeter::sizeHint() const { return orientation_ == trVertical ? QSize(16, 80) : QSize(80, 16); }

// With 10 segments, full is 511. A level of 0.5 gives 255 counts, bit width 8, so 8 segments
// light. A level of 0.001 gives 0 counts and lights nothing. A level of 0.999 gives 510 counts and
// 9 segments, so the top segment lights only at 1 or above. With one segment, full is 0, so only a
// level of at least 1 lights it.
int NXDWMeter::LitCount(float value, int segmentCount) {
    if (value >= 1.0f) return segmentCount;
    if (!(value > 0.0f)) return 0;  // silence, negatives and NaN light nothing
    // Full scale is 2^(n-1) - 1 counts; the bit length of the count is the
    // number of halvings above the bottom.
    const double full = double((1u << (segmentCount - 1)) - 1u);
    const auto count = static_cast<unsigned>(std::trunc(double(value) * full));
    return std::min(segmentCount, int(std::bit_width(count)));
}

float NXDWMeter::Values(int channel) const {
    return channel >= 0 && channel < channelCount_ ? values_[size_t(channel)] : 0.0f;
}

int NXDWMeter::Lit(int channel) const { return channel >= 0 && channel < channelCount_ ? lit_[size_t(channel)] : 0; }

void NXDWMeter::SetValues(int channel, float value) {
    if (channel < 0 || channel >= channelCount_) return;
    // Negatives and NaN are stored as 0, so Values never returns them.
    if (!(value > 0.0f)) value = 0.0f;
    const size_t ch = size_t(channel);
    values_[ch] = value;
    const int before = lit_[ch];
    const int after = LitCount(value, segmentCount_);
    lit_[ch] = after;
    if (after == before) return;
    // Growing redraws from the segment below the old top, shrinking blanks the
    // segments that went out.
    const int from = after > before ? std::max(0, before - 1) : after;
    const int to = std::max(before, after) - 1;
    update(SegmentRect(channel, from).united(SegmentRect(channel, to)));
}

void NXDWMeter::ResetMeter() {
    values_.fill(0.0f);
    lit_.fill(0);
    update();
}

void NXDWMeter::SetOrientation(NXDWMeterOrientation orientation) {
    orientation_ = orientation;
    Relayout();
}

void NXDWMeter::SetSegmentCount(int count) {
    // Clamping to the fixed array sizes keeps colors_, values_ and lit_ from being indexed past
    // their ends.
    segmentCount_ = std::clamp(count, 1, MaxSegments);
    Relayout();
}

void NXDWMeter::SetChannelCount(int count) {
    channelCount_ = std::clamp(count, 1, MaxChannels);
    Relayout();
}

QColor NXDWMeter::SegmentColor(int segment) const {
    return segment >= 0 && segment < segmentCount_ ? colors_[size_t(segment)] : QColor();
}

QRect NXDWMeter::SegmentRect(int channel, int segment) const {
    // From the current size, so that a meter resized while hidden is right too.
    const int w = width(), h = height();
    if (orientation_ == trVertical) {
        // At the default 16 by 80 with 10 segments and one channel, cw is 12 and sh is 7. Segment
        // 0 spans y 70 to 76, and each higher segment moves up 7 pixels, leaving a one-pixel gap
        // between segments.
        const int cw = (w - 4) / channelCount_;
        const int sh = (h - 4) / segmentCount_;
        return NXRectLTRB(2, h - sh - 3, cw + 1, h - 4).translated(cw * channel, -sh * segment);
    }
    const int ch = (h - 4) / channelCount_;
    const int sw = (w - 4) / segmentCount_;
    return NXRectLTRB(3, 2, sw + 2, ch + 1).translated(sw * segment, ch * channel);
}

void NXDWMeter::Relayout() {
    // Colours: about 4/9 dark green, 1/3 bright green, 5/18 yellow, the rest red;
    // the bottom segment is always green and the top one red.
    const float n = float(segmentCount_ - 1);
    // With 10 segments, n is 9, giving greens 4, brights 3 and yellows 3. Segments 0 to 3 are dark
    // green, 4 to 6 bright green and 7 to 9 yellow, then the override below turns segment 9 red.
    const int greens = int(n * 4.0f / 9.0f + 0.5f);
    const int brights = int(n / 3.0f + 0.5f);
    const int yellows = int(n * 5.0f / 18.0f + 1.0f);
    for (int i = 0; i < segmentCount_; ++i) {
        QColor color = Red;
        if (i < greens)
            color = Green;
        else if (i < greens + brights)
            color = BrightGreen;
        else if (i < greens + brights + yellows)
            color = Yellow;
        colors_[size_t(i)] = color;
    }
    colors_[0] = Green;
    // With a single segment this override comes last, so segment 0 ends up red.
    colors_[size_t(segmentCount_ - 1)] = Red;

    // Channels past the count keep their stored level but light nothing, so raising the count
    // later shows them again from that level.
    for (int c = 0; c < MaxChannels; ++c)
        lit_[size_t(c)] = c < channelCount_ ? LitCount(values_[size_t(c)], segmentCount_) : 0;
    update();
}

void NXDWMeter::paintEvent(QPaintEvent* event) {
    const NXSysColors c = NXSysColors::From(this);
    QPainter p(this);
    p.setClipRegion(event->region());
    p.fillRect(rect(), c.BtnFace);
    QRect frame = rect();
    NXFrame3D(p, frame, c.BtnShadow, c.BtnHighlight);
    // A disabled meter shows only its frame; changeEvent repaints when the enabled state flips.
    if (!isEnabled()) return;
    for (int ch = 0; ch < channelCount_; ++ch)
        for (int s = 0; s < lit_[size_t(ch)]; ++s) p.fillRect(SegmentRect(ch, s), colors_[size_t(s)]);
}

void NXDWMeter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Everything is repainted, because every segment rectangle depends on the size.
    update();
}

void NXDWMeter::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}
