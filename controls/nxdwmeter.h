// A segmented multi-channel level meter on a logarithmic scale: below the top
// segment each segment stands for a halving of the level (about 6 dB). Writing a
// value repaints only the segments whose state changes, so frequent updates stay
// cheap.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <array>

enum NXDWMeterOrientation { trHorizontal, trVertical };

class NXDWMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxSegments = 16;
    static constexpr int MaxChannels = 16;

    explicit NXDWMeter(QWidget* parent = nullptr);

    // Level of a channel, 0..1 (1 = full scale); other channels read 0.
    float Values(int channel) const;
    // Stores the level of a valid channel and repaints the segments that change;
    // writes to other channels are ignored. Negative levels count as 0.
    void SetValues(int channel, float value);
    // Clears every channel.
    void ResetMeter();

    NXDWMeterOrientation Orientation() const { return orientation_; }
    void SetOrientation(NXDWMeterOrientation orientation);
    int SegmentCount() const { return segmentCount_; }
    void SetSegmentCount(int count);  // limited to 1..16
    int ChannelCount() const { return channelCount_; }
    void SetChannelCount(int count);  // limited to 1..16

    // Segments lit by a level with the given segment count.
    static int LitCount(float value, int segmentCount);
    int Lit(int channel) const;
    QColor SegmentColor(int segment) const;
    // The rectangle a segment of a channel fills (right and bottom excluded).
    QRect SegmentRect(int channel, int segment) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Relayout();  // colours and lit counts for new counts or orientation

    NXDWMeterOrientation orientation_ = trVertical;
    int segmentCount_ = 10;
    int channelCount_ = 1;
    std::array<float, MaxChannels> values_{};
    std::array<int, MaxChannels> lit_{};
    std::array<QColor, MaxSegments> colors_;
};
