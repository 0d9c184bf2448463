// Text form of a key number: the pitch class name followed by the octave, key 0
// being the c of octave 0 ("c0"), key 12 "c1", key 61 "c#5".
#pragma once

#include <string>

inline std::string NoteName(int key) {
    static const char* const names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    if (key < 0) return std::string();  // no note below key 0
    return std::string(names[key % 12]) + std::to_string(key / 12);
}
