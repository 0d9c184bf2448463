#include "engine/sgpreset.h"

#include <istream>
#include <ostream>

void SGPreset::FillFromProcessor() {
    values_.clear();
    for (int i = 0; i < list_->Count(); ++i) values_.push_back(list_->Property(i).Clone());
    set_ = true;
}

void SGPreset::Store() {
    if (set_) {
        for (int i = 0; i < list_->Count() && i < static_cast<int>(values_.size()); ++i)
            values_[static_cast<std::size_t>(i)]->Assign(list_->Property(i));
    } else {
        FillFromProcessor();
    }
}

void SGPreset::Recall() const {
    if (!set_) return;
    for (int i = 0; i < list_->Count() && i < static_cast<int>(values_.size()); ++i)
        list_->Property(i).Assign(*values_[static_cast<std::size_t>(i)]);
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

void SGPreset::Read(std::istream& in) {
    char c;
    if (!SGReadChar(in, c) || c != '{') {
        in.setstate(std::ios::failbit);
        return;
    }
    if (!SGReadChar(in, c)) {
        in.setstate(std::ios::failbit);
        return;
    }
    if (c == '}') {
        Clear();
        return;
    }
    in.putback(c);
    if (!set_) FillFromProcessor();
    if (!SGReadChar(in, c)) {
        in.setstate(std::ios::failbit);
        return;
    }
    const int count = static_cast<int>(values_.size());
    int i = 0;
    while (c != '}') {
        if (i == count) break;
        in.putback(c);
        values_[static_cast<std::size_t>(i)]->Read(in);
        if (!in || !SGReadChar(in, c)) {
            in.setstate(std::ios::failbit);
            return;
        }
        ++i;
        if (c == ',') {
            if (!SGReadChar(in, c)) {
                in.setstate(std::ios::failbit);
                return;
            }
        } else if (c != '}') {
            in.setstate(std::ios::failbit);
            return;
        }
    }
    while (c != '}') {
        if (!SGReadChar(in, c)) {
            in.setstate(std::ios::failbit);
            return;
        }
    }
}
