// One of a contraption's twenty preset slots: empty, or a snapshot of every
// property of its processor, held as property objects of the same kinds.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/sgproperty.h"

class SGPreset {
public:
    explicit SGPreset(const SGPropertyList& list) : list_(&list) {}
    SGPreset(const SGPreset&) = delete;
    SGPreset& operator=(const SGPreset&) = delete;

    bool IsSet() const { return set_; }
    // Copies the processor's current values into the slot.
    void Store();
    // Copies the slot's values into the processor's properties without marking
    // them changed (text properties excepted); an empty slot changes nothing.
    // Live-state properties (a transport command) keep their current values.
    void Recall() const;
    void Clear();
    const SGProperty& Value(int i) const { return *values_[static_cast<std::size_t>(i)]; }

    // "{ v0, v1, ... }", or "{  }" for an empty slot.
    void Write(std::ostream& out) const;
    // A malformed text fails the stream; problem (when given) says why.
    void Read(std::istream& in, std::string* problem = nullptr);

private:
    void FillFromProcessor();
    const SGPropertyList* list_;
    bool set_ = false;
    std::vector<std::unique_ptr<SGProperty>> values_;
};
