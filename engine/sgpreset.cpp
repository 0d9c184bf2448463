/*
 * Keeps a preset slot as clones of the processor's properties, made by FillFromProcessor on the
 * first Store or on a Read of a non-empty text. Store and Recall copy values between clones and
 * processor through Assign. Write and Read use the same "{ v0, v1 }" text as a property list.
 * Until a slot is set, values_ is empty, and every loop below is bounded by both counts.
 */
#include "engine/sgpreset.h"

#include <istream>
#include <ostream>
#include <string>

void SGPreset::FillFromProcessor() {
    values_.clear();
    // Clone gives each value the same class as the processor's property, so the later Assign calls
    // always find matching kinds.
    for (int i = 0; i < list_->Count(); ++i) values_.push_back(list_->Property(i).Clone());
    set_ = true;
}

void SGPreset::Store() {
    if (set_) {
        // A set slot reuses its clones and assigns into them in place, so no new objects are made
        // after the first fill.
        for (int i = 0; i < list_->Count() && i < static_cast<int>(values_.size()); ++i)
            values_[static_cast<std::size_t>(i)]->Assign(list_->Property(i));
    } else {
        FillFromProcessor();
    }
}

void SGPreset::Recall() const {
    if (!set_) return;
    for (int i = 0; i < list_->Count() && i < static_cast<int>(values_.size()); ++i)
        if (!list_->IsLiveState(i)) list_->Property(i).Assign(*values_[static_cast<std::size_t>(i)]);
}

void SGPreset::Clear() {
    values_.clear();
    set_ = false;
}

void SGPreset::Write(std::ostream& out) const {
    out << "{ ";
    if (set_) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (i > 0) out << ", ";
            values_[i]->Write(out);
        }
    }
    out << " }";
}

void SGPreset::Read(std::istream& in, std::string* problem) {
    auto fail = [&](const std::string& what) {
        in.setstate(std::ios::failbit);
        if (problem) *problem = what;
    };
    char c;
    if (!SGReadChar(in, c) || c != '{') return fail("it does not start with \"{\"");
    if (!SGReadChar(in, c)) return fail("it ends early");
    // "{ }" (whitespace is skipped) empties the slot rather than failing.
    if (c == '}') {
        Clear();
        return;
    }
    in.putback(c);
    // An unset slot is first filled from the processor, so any value the text leaves out keeps the
    // processor's current value.
    if (!set_) FillFromProcessor();
    if (!SGReadChar(in, c)) return fail("it ends early");
    const int count = static_cast<int>(values_.size());
    int i = 0;
    while (c != '}') {
        // Surplus values stop the loop; the loop below then skips everything up to the first '}'.
        if (i == count) break;
        in.putback(c);
        values_[static_cast<std::size_t>(i)]->Read(in);
        if (!in) return fail("the value of \"" + list_->Name(i) + "\" could not be read");
        if (!SGReadChar(in, c)) return fail("it ends early");
        ++i;
        if (c == ',') {
            if (!SGReadChar(in, c)) return fail("it ends early");
        } else if (c != '}') {
            return fail("the value of \"" + list_->Name(i - 1) + "\" is followed by \"" + std::string(1, c) + "\"");
        }
    }
    while (c != '}') {
        if (!SGReadChar(in, c)) return fail("it ends early");
    }
}
