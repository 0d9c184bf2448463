/*
 * Draws a keyboard of MIDI keys 1 to 127, from a bottom key over a key range, and keeps a set of
 * selected keys. The selection is held both as a per-key flag array and as an ascending list;
 * AddKey and RemoveKey change the two together and repaint just that key. ApplyBounds derives key
 * sizes from the height and, with auto size, also the width and a range that ends on a white key.
 * It then hands off to ApplyBottomKey, which sets the bottom key's pixel offset and drops
 * selections below it. KeyRect and KeyAt map keys to rectangles and back through the same offsets,
 * and the mouse handlers change the selection according to the input mode and raise signals.
 */
#include "controls/nxpianokeyboard.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/nxdraw.h"

namespace {

constexpr bool IsWhite[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
// Index of the pitch class's white key within the octave (a black key: the white key below).
constexpr int WhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
// Pitch class of each of the seven white keys; on white keys this undoes WhiteIndex.
constexpr int WhitePitch[7] = {0, 2, 4, 5, 7, 9, 11};
// Pitch classes of the black keys, in the order KeyAt tests them.
constexpr int BlackPitch[5] = {1, 3, 6, 8, 10};

struct KeySizes {
    int ww, bw, bh;
};

// At height 65, x is 63, giving ww 10 (0.173 × 63 = 10.9), bw 7 and bh 37. ww and bw never fall
// below 1, which keeps the divisions by ww in KeyAt defined.
KeySizes SizesFor(int height) {
    const int x = height - 2;
    const int ww = std::max(1, int(std::trunc(0.173 * x)));
    return {ww, std::max(1, int(std::trunc(0.75 * ww))), std::max(0, int(std::trunc(0.6 * x)))};
}

}  // namespace

NXPianoKeyboard::NXPianoKeyboard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Key 1 starts selected in both the flag array and the list, which must always agree.
    flags_[1] = true;
    selected_.push_back(1);
    resize(300, 65);
    ApplyBounds();
}

QSize NXPianoKeyboard::sizeHint() const {
    const int h = height() > 2 ? height() : 65;
    if (autoSize_) return QSize(AutoWidth(h, bottomKey_, keyRange_), h);
    return QSize(std::max(width(), 100), h);
}

// At height 65 with bottom 36 and range 25, top starts at 61, a black key, and steps down to 60.
// That gives g 25 keys and fittedRange 24, and the width is 25 × 7 / 12 = 14 key widths of 10 plus
// 3, that is 143.
int NXPianoKeyboard::AutoWidth(int height, int bottomKey, int keyRange, int* fittedRange) {
    const KeySizes s = SizesFor(height);
    int top = std::min(bottomKey + keyRange, 127);
    while (top > bottomKey && !IsWhite[top % 12]) --top;
    const int g = std::min(top + 1, 128) - bottomKey;
    if (fittedRange) *fittedRange = g - 1;
    return (g * 7 / 12) * s.ww + 3;
}

const NXPianoKeyboard& NXPianoKeyboard::Geometry() const {
    // Re-lays out lazily when the height has changed since the last ApplyBounds, so const methods
    // work with sizes for the present height. applyingBounds_ stops this from starting a layout
    // while one is running.
    if (boundsHeight_ != height() && !applyingBounds_) const_cast<NXPianoKeyboard*>(this)->ApplyBounds();
    return *this;
}

void NXPianoKeyboard::ApplyBounds() {
    // ApplyBounds may resize the widget, and the resulting resize event calls back here; the guard
    // makes that call return at once.
    if (applyingBounds_) return;
    applyingBounds_ = true;
    boundsHeight_ = height();
    const KeySizes s = SizesFor(height());
    ww_ = s.ww;
    bw_ = s.bw;
    bh_ = s.bh;
    if (autoSize_) {
        int fitted = keyRange_;
        const int w = AutoWidth(height(), bottomKey_, keyRange_, &fitted);
        // The range is trimmed so that it ends on a white key.
        keyRange_ = fitted;
        if (w != width()) resize(w, height());
        updateGeometry();
    }
    if (bw_ % 2 == 0) ++bw_;  // odd, so a black key sits centred on its gap
    const int h = bw_ / 2;
    // With ww 10 and bw 7 (h 3), the offsets are 0, 6, 10, 18, 20, 30, 36, 40, 47, 50, 58, 60.
    // Compared with G sharp's gap − h placement, C sharp and F sharp start one pixel further left,
    // and D sharp and A sharp one pixel further right.
    octaveOffsets_ = {0,           ww_ - h - 1,     ww_,     2 * ww_ - h + 1, 2 * ww_,         3 * ww_,
                      4 * ww_ - h - 1, 4 * ww_, 5 * ww_ - h, 5 * ww_,         6 * ww_ - h + 1, 6 * ww_};
    // Cleared before ApplyBottomKey, whose repaints reach Geometry through KeyRect; boundsHeight_
    // already matches the height there, so no second layout runs.
    applyingBounds_ = false;
    ApplyBottomKey();
}

void NXPianoKeyboard::ApplyBottomKey() {
    // This is the pixel x of the bottom key's white key (for a black bottom key, the white key
    // below), counted from key 0. Bottom 36 with ww 10 gives 10 × (0 + 3 × 7) = 210.
    bottomOffset_ = ww_ * (WhiteIndex[bottomKey_ % 12] + (bottomKey_ / 12) * 7);
    // Keys are collected first because RemoveKey erases from selected_, which must not happen
    // while it is being iterated.
    std::vector<int> below;
    for (int key : selected_)
        if (key < bottomKey_) below.push_back(key);
    for (int key : below) RemoveKey(key);
    // Single mode keeps one key selected even after the bottom key moves past it.
    if (mode_ == kbSingle && selected_.empty()) AddKey(bottomKey_);
    update();
}

void NXPianoKeyboard::SetBottomKey(int key) {
    // Key 0 is refused because 0 is the "no key" answer of KeyAt and SelectedKey.
    if (key < 1 || key > 127) return;
    bottomKey_ = key;
    if (autoSize_)
        ApplyBounds();
    else
        ApplyBottomKey();
}

void NXPianoKeyboard::SetKeyRange(int range) {
    keyRange_ = std::max(0, range);
    if (autoSize_) ApplyBounds();
    update();
}

void NXPianoKeyboard::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_) ApplyBounds();
}

// Returns 0 when no key or several keys are selected.
int NXPianoKeyboard::SelectedKey() const { return selected_.size() == 1 ? selected_.front() : 0; }

int NXPianoKeyboard::SelectedKeys(int index) const {
    return index >= 0 && index < SelectedKeysCount() ? selected_[size_t(index)] : 0;
}

void NXPianoKeyboard::SetSelectedKey(int key) {
    // Ignored while several keys are selected.
    if (selected_.size() > 1 || key < 1 || key > 127) return;
    if (!selected_.empty()) RemoveKey(selected_.front());
    AddKey(key);
}

void NXPianoKeyboard::SetInputMode(NXDWKeyboardMode mode) {
    mode_ = mode;
    if (mode == kbMomentary) {
        ClearKeys();
    } else if (mode == kbSingle) {
        // selected_ is ascending, so single mode keeps the lowest selected key.
        const int keep = selected_.empty() ? bottomKey_ : selected_.front();
        SelectOnly(keep);
    }
    update();
}

void NXPianoKeyboard::ClearKeys() {
    while (!selected_.empty()) RemoveKey(selected_.back());
    update();
}

void NXPianoKeyboard::AddKey(int key) {
    // The flag rejects duplicates, and lower_bound keeps the list ascending.
    if (key < 1 || key > 127 || flags_[size_t(key)]) return;
    flags_[size_t(key)] = true;
    selected_.insert(std::lower_bound(selected_.begin(), selected_.end(), key), key);
    RedrawKey(key);
}

void NXPianoKeyboard::RemoveKey(int key) {
    if (key < 1 || key > 127 || !flags_[size_t(key)]) return;
    flags_[size_t(key)] = false;
    // The flag was set, so find locates the key in the list.
    selected_.erase(std::find(selected_.begin(), selected_.end(), key));
    RedrawKey(key);
}

void NXPianoKeyboard::SelectOnly(int key) {
    std::vector<int> others;
    for (int k : selected_)
        if (k != key) others.push_back(k);
    for (int k : others) RemoveKey(k);
    AddKey(key);
}

int NXPianoKeyboard::TopKey() const { return std::min(127, bottomKey_ + keyRange_); }

QRect NXPianoKeyboard::KeyRect(int key) const {
    if (key < 0 || key > 127) return {};
    Geometry();
    const int p = key % 12;
    // With bottom 36 and ww 10, key 37 gives 6 + 3 × 7 × 10 − 210 + 1 = 7; the +1 starts the keys
    // one pixel in from the left edge.
    const int x = octaveOffsets_[size_t(p)] + (key / 12) * 7 * ww_ - bottomOffset_ + 1;
    // A white key spans ww + 1 pixels, so neighbouring white keys share one outline column.
    if (IsWhite[p]) return NXRectLTRB(x, 1, x + ww_ + 1, height());
    return NXRectLTRB(x, 1, x + bw_, bh_);
}

void NXPianoKeyboard::RedrawKey(int key) {
    // A white key's neighbours overlap it, and the repaint covers them too.
    update(KeyRect(key).adjusted(-1, -1, 1, 1));
}

int NXPianoKeyboard::KeyAt(int x, int y) const {
    Geometry();
    // Points on the left edge column or within the last four pixel columns answer no key.
    if (x <= 1 || x > width() - 4 || ww_ <= 0) return 0;
    const int a = x + bottomOffset_;
    const int d = a / ww_;  // absolute white key number
    if (d >= 127) return 0;
    int key = 0;
    if (y < bh_) {
        // g is the pixel offset inside d's octave. With ww 10, bottom 36 and bh 37, the point x
        // 25, y 10 gives a 235, d 23 and g 25, which lies inside D sharp's 18 to 25, so the key is
        // 39. The same x at y 50 takes white index 23 mod 7 = 2, which is E, key 40.
        const int g = a - (d / 7) * 7 * ww_;
        for (int p : BlackPitch) {
            if (octaveOffsets_[size_t(p)] <= g && g <= octaveOffsets_[size_t(p)] + bw_) {
                key = (d / 7) * 12 + p;
                break;
            }
        }
    }
    if (key == 0) key = (d / 7) * 12 + WhitePitch[d % 7];
    // Only the keys shown can be played.
    if (key < bottomKey_ || key > TopKey()) return 0;
    return key;
}

// Held keys are coloured apart from the selection, and only keys whose held state changes are
// repainted.
void NXPianoKeyboard::SetHeldKeys(const std::array<bool, 128>& held) {
    for (int key = 0; key < 128; ++key)
        if (held_[size_t(key)] != held[size_t(key)]) {
            held_[size_t(key)] = held[size_t(key)];
            RedrawKey(key);
        }
}

void NXPianoKeyboard::paintEvent(QPaintEvent* event) {
    Geometry();
    const NXSysColors c = NXSysColors::From(this);
    const QColor selectedColor = c.Highlight;
    const QColor heldColor(230, 120, 20);  // apart from the highlight in every palette
    QPainter p(this);
    p.setClipRegion(event->region());
    const int w = width(), h = height();
    p.fillRect(rect(), c.BtnFace);

    // White keys from the bottom key upward (a black bottom key starts with the
    // white key below it, which is where the black keys and the hit test put it).
    const int top = TopKey();
    for (int key = bottomKey_ - (IsWhite[bottomKey_ % 12] ? 0 : 1); key <= top; ++key) {
        if (!IsWhite[key % 12]) continue;
        const QRect r = KeyRect(key);
        // Keys are laid out left to right, so the first one that starts past the width ends the
        // loop.
        if (r.left() >= w) break;
        // A held key's colour wins over the selection colour.
        NXFill(p, r.left() + 1, r.top() + 1, r.right(), r.bottom(), IsHeld(key) ? heldColor : IsSelected(key) ? selectedColor : Qt::white);
        NXOutline(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, Qt::black);
    }
    // Black keys are painted after all white keys so they lie on top of them.
    for (int key = bottomKey_; key <= top; ++key) {
        if (IsWhite[key % 12]) continue;
        const QRect r = KeyRect(key);
        if (r.left() >= w) break;
        NXFill(p, r.left() + 1, r.top() + 1, r.right(), r.bottom(), IsHeld(key) ? heldColor : IsSelected(key) ? selectedColor : Qt::black);
        NXOutline(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, Qt::black);
    }

    QRect frame = rect();
    NXFrame3D(p, frame, c.BtnShadow, c.BtnHighlight);
    NXVLine(p, w - 2, 1, h - 1, c.BtnFace);
    NXHLine(p, 1, w - 1, h - 2, c.BtnFace);
}

void NXPianoKeyboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new height changes the key sizes. With auto size this may resize the widget again, and the
    // guard in ApplyBounds absorbs the nested call.
    ApplyBounds();
}

void NXPianoKeyboard::mousePressEvent(QMouseEvent* event) {
    if (readOnly_) {
        // The event is ignored so that Qt passes the press on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int key = KeyAt(pos.x(), pos.y());
    // A press off any shown key raises nothing, not even OnMouseDown.
    if (key == 0) return;
    if (event->button() == Qt::LeftButton) {
        switch (mode_) {
        case kbMomentary: AddKey(key); break;
        case kbSingle: SelectOnly(key); break;
        case kbMultiple:
            if (IsSelected(key))
                RemoveKey(key);
            else
                AddKey(key);
            break;
        }
        // OnChange follows every left press on a key; in multiple mode it comes after the toggle.
        Q_EMIT OnChange();
    }
    Q_EMIT OnMouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void NXPianoKeyboard::mouseMoveEvent(QMouseEvent* event) {
    if (readOnly_) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int key = KeyAt(pos.x(), pos.y());
    // Mouse tracking is on, so moves arrive without a button held too; they raise OnMouseMove only
    // over a shown key.
    if (key == 0) return;
    // A glissando: sliding with the button held plays each key passed over.
    if ((event->buttons() & Qt::LeftButton) && mode_ != kbMultiple && !IsSelected(key)) {
        SelectOnly(key);
        Q_EMIT OnChange();
    }
    Q_EMIT OnMouseMove(event->modifiers(), pos.x(), pos.y());
}

void NXPianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
    if (readOnly_) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // In momentary mode the key pressed or reached by a glissando is let go when the left
        // button is released.
        if (mode_ == kbMomentary && !selected_.empty()) {
            RemoveKey(selected_.front());
            Q_EMIT OnChange();
        }
        // OnClick fires only on a release inside the widget, whereas OnMouseUp follows every
        // release, over a key or not.
        if (rect().contains(pos)) Q_EMIT OnClick();
    }
    Q_EMIT OnMouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
}
