#include "engine/sgmidi.h"

int SGMidiDataLength(std::uint8_t status) {
    if (status < 0x80) return -1;
    if (status < 0xF0) {
        const std::uint8_t type = status & 0xF0;
        return type == 0xC0 || type == 0xD0 ? 1 : 2;  // program change and channel pressure take one
    }
    switch (status) {
    case 0xF1: return 1;  // MTC quarter frame
    case 0xF2: return 2;  // song position pointer
    case 0xF3: return 1;  // song select
    case 0xF6: return 0;  // tune request
    case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF: return 0;  // real time
    default: return -1;   // system exclusive, its end, and the undefined 0xF4, 0xF5, 0xF9, 0xFD
    }
}

void SGMidiParser::Reset() {
    running_ = 0;
    count_ = expected_ = 0;
    inSysex_ = false;
}

bool SGMidiParser::Feed(std::uint8_t byte, SGMidiMessage& out) {
    if (byte >= 0xF8) {
        // Real time: may come between any two bytes and leaves the message around it alone.
        if (SGMidiDataLength(byte) != 0) return false;
        out = SGMidiMessage{byte, 0, 0, 1};
        return true;
    }
    if (byte >= 0x80) {
        inSysex_ = byte == 0xF0;
        count_ = 0;
        const int length = SGMidiDataLength(byte);
        if (length < 0) {  // system exclusive, a stray end of one, an undefined status
            running_ = 0;
            return false;
        }
        if (length == 0) {  // tune request: whole at once, and it ends running status
            running_ = 0;
            out = SGMidiMessage{byte, 0, 0, 1};
            return true;
        }
        running_ = byte;
        expected_ = length;
        return false;
    }
    if (inSysex_ || running_ == 0) return false;  // the body of a system exclusive, or a stray data byte
    data_[count_++] = byte;
    if (count_ < expected_) return false;
    out = SGMidiMessage{running_, data_[0], expected_ > 1 ? data_[1] : std::uint8_t{0}, static_cast<std::uint8_t>(1 + expected_)};
    count_ = 0;
    // Only channel messages keep their status for the next data bytes.
    if (running_ >= 0xF0) running_ = 0;
    return true;
}
