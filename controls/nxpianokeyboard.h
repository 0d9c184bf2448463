// A piano keyboard drawn to fit its height, with momentary, single and
// multiple selection. Keys are MIDI-style numbers, 12 per octave, key 0 the c of
// octave 0; keys 1..127 can be selected.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

enum NXDWKeyboardMode { kbMomentary, kbSingle, kbMultiple };

class NXPianoKeyboard : public QWidget {
    Q_OBJECT
public:
    explicit NXPianoKeyboard(QWidget* parent = nullptr);

    // First key shown, 1..127 (other values are ignored). Selected keys below it
    // are deselected.
    int BottomKey() const { return bottomKey_; }
    void SetBottomKey(int key);
    // Keys shown above BottomKey. With AutoSize the range ends on a white key.
    int KeyRange() const { return keyRange_; }
    void SetKeyRange(int range);
    // The selected key when exactly one is selected, else 0. Writing selects one
    // key (1..127) and is ignored while several are selected.
    int SelectedKey() const;
    void SetSelectedKey(int key);
    // The i-th selected key in ascending order, 0 when i is out of range.
    int SelectedKeys(int index) const;
    int SelectedKeysCount() const { return int(selected_.size()); }
    bool IsSelected(int key) const { return key >= 1 && key <= 127 && flags_[size_t(key)]; }
    NXDWKeyboardMode InputMode() const { return mode_; }
    void SetInputMode(NXDWKeyboardMode mode);
    // Fit the width to the key range (the height sets the key sizes).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    // Deselects every key.
    void ClearKeys();
    // Keys held down elsewhere (notes played on a MIDI keyboard, say), shown in
    // a colour of their own over the selection; the mouse does not change them.
    void SetHeldKeys(const std::array<bool, 128>& held);
    bool IsHeld(int key) const { return key >= 0 && key <= 127 && held_[size_t(key)]; }
    // A keyboard that only shows: the mouse selects nothing and raises nothing.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Geometry derived from the height.
    int WhiteKeyWidth() const { return Geometry().ww_; }
    int BlackKeyWidth() const { return Geometry().bw_; }
    int BlackKeyHeight() const { return Geometry().bh_; }
    // Pixel position of the bottom key's white key in the absolute layout.
    int BottomKeyOffset() const { return Geometry().bottomOffset_; }
    // The key under a point, 0 for none.
    int KeyAt(int x, int y) const;
    // The outline of a shown key, in client pixels.
    QRect KeyRect(int key) const;
    // The width AutoSize gives for a height, bottom key and key range; the range
    // it ends on is returned through fittedRange when given.
    static int AutoWidth(int height, int bottomKey, int keyRange, int* fittedRange = nullptr);

    QSize sizeHint() const override;

Q_SIGNALS:
    void OnChange();  // the selection changed by the mouse
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void OnMouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Brings the key geometry up to date with the current height first: a
    // keyboard resized while hidden gets no resize event until it is shown.
    const NXPianoKeyboard& Geometry() const;
    void ApplyBounds();
    void ApplyBottomKey();
    void AddKey(int key);
    void RemoveKey(int key);
    void SelectOnly(int key);
    void RedrawKey(int key);
    int TopKey() const;  // highest key shown

    int bottomKey_ = 1;
    int keyRange_ = 64;
    NXDWKeyboardMode mode_ = kbSingle;
    bool autoSize_ = false;
    std::array<bool, 128> flags_{};
    std::array<bool, 128> held_{};
    std::vector<int> selected_;  // ascending
    int ww_ = 0, bw_ = 1, bh_ = 0;
    std::array<int, 12> octaveOffsets_{};
    int bottomOffset_ = 0;
    int boundsHeight_ = -1;  // the height the geometry was computed for
    bool applyingBounds_ = false;
    bool readOnly_ = false;
};
