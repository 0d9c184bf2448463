/*
 * Implements the shared text forms, each property kind's clone, copy, read and write, the deferred
 * freeing of replaced texts, and the registries that reach a processor's members by byte offset.
 * Every Read raises the changed mark before parsing, then refuses input that would not round-trip:
 * out-of-range integers, non-finite reals, bools other than 0 or 1, and overlong texts. A text
 * property swaps an immutable buffer by atomic pointer. The old buffer is freed at once when no
 * SGAudioReadSection is open; otherwise it is queued until a later SGReclaimTexts finds none open.
 */
#include "engine/sgproperty.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>

#include "engine/sgprocessor.h"

// ---------------------------------------------------------------------------
// Text forms

void SGWriteReal(std::ostream& out, double value) {
    // Six digits round the largest doubles up past the largest one, which would
    // not read back: those are written as the largest six-digit value below it.
    constexpr double largest = 1.79769e308;
    // Any finite magnitude above 1.79769e308 is written as plus or minus 1.79769e308; infinities
    // and NaN pass through unchanged.
    if (std::isfinite(value) && std::fabs(value) > largest) value = value > 0 ? largest : -largest;
    char buf[64];
    // to_chars ignores the locale, so the decimal separator is always '.'; 64 characters are more
    // than any six-digit general form needs.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    out.write(buf, r.ptr - buf);
}

void SGWriteInt(std::ostream& out, long long value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.write(buf, r.ptr - buf);
}

bool SGReadChar(std::istream& in, char& c) {
    in >> std::ws;
    const int ch = in.get();
    if (ch == std::char_traits<char>::eof()) return false;
    c = static_cast<char>(ch);
    return true;
}

// ---------------------------------------------------------------------------
// Base

void SGProperty::Assign(const SGProperty& other) {
    // A kind mismatch or self-assignment does nothing; the base version never touches the changed
    // mark.
    if (&other != this && other.Kind() == Kind()) CopyValueFrom(other);
}

// ---------------------------------------------------------------------------
// bool

std::unique_ptr<SGProperty> SGBoolProperty::Clone() const { return std::make_unique<SGBoolProperty>(Value()); }
void SGBoolProperty::CopyValueFrom(const SGProperty& other) { CopyValue(static_cast<const SGBoolProperty&>(other)); }
void SGBoolProperty::Write(std::ostream& out) const { out.put(Value() ? '1' : '0'); }
void SGBoolProperty::Read(std::istream& in) {
    // The mark is raised even when parsing then fails; the stored value stays as it was.
    MarkChanged();
    long long v = 0;
    if (!(in >> v)) return;
    // Only 0 and 1 are accepted, so "2" fails the stream instead of reading as true.
    if (v != 0 && v != 1) {
        in.setstate(std::ios::failbit);
        return;
    }
    value_.store(v == 1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// int

std::unique_ptr<SGProperty> SGIntProperty::Clone() const { return std::make_unique<SGIntProperty>(Value(), form_); }
void SGIntProperty::CopyValueFrom(const SGProperty& other) { CopyValue(static_cast<const SGIntProperty&>(other)); }
void SGIntProperty::Write(std::ostream& out) const { SGWriteInt(out, Value()); }
void SGIntProperty::Read(std::istream& in) {
    MarkChanged();
    long long v = 0;
    if (!(in >> v)) return;
    constexpr long long lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long long highest = std::numeric_limits<std::int32_t>::max();
    constexpr long long highestBits = std::numeric_limits<std::uint32_t>::max();
    // Example: "4294967295" is stored as -1 when form_ is ifBitMask and fails the stream when it
    // is ifNumber; anything above 4294967295, or below the int32 minimum, fails in either form.
    if (v >= lowest && v <= highest) {
        value_.store(static_cast<std::int32_t>(v), std::memory_order_relaxed);
    } else if (form_ == ifBitMask && v > highest && v <= highestBits) {
        // Conversion through uint32 wraps modulo 2^32, so the stored bits equal the text's bits.
        value_.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)), std::memory_order_relaxed);
    } else {
        in.setstate(std::ios::failbit);  // never silently another number
    }
}

// ---------------------------------------------------------------------------
// double

std::unique_ptr<SGProperty> SGDoubleProperty::Clone() const {
    // Constructing from default_ carries the default into the clone; the current value is then
    // copied over it, and the constructor leaves the clone marked changed.
    auto copy = std::make_unique<SGDoubleProperty>(default_);
    copy->CopyValue(*this);
    return copy;
}
void SGDoubleProperty::CopyValueFrom(const SGProperty& other) { CopyValue(static_cast<const SGDoubleProperty&>(other)); }
void SGDoubleProperty::Write(std::ostream& out) const {
    const double v = Value();
    // NaN or infinity is written as the default, because Read refuses such text and the document
    // would not load again.
    SGWriteReal(out, std::isfinite(v) ? v : default_);
}
void SGDoubleProperty::Read(std::istream& in) {
    MarkChanged();
    double v = 0.0;
    if (!(in >> v)) return;
    if (!std::isfinite(v)) {
        in.setstate(std::ios::failbit);
        return;
    }
    value_.store(v, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// range

std::uint64_t SGRangeProperty::Pack(float low, float high) {
    // Low sits in the lower 32 bits and high in the upper 32, so both ends are loaded and stored
    // together as one atomic word.
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(low)) |
           (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(high)) << 32);
}
void SGRangeProperty::Get(float& low, float& high) const {
    const std::uint64_t b = bits_.load(std::memory_order_relaxed);
    low = std::bit_cast<float>(static_cast<std::uint32_t>(b));
    high = std::bit_cast<float>(static_cast<std::uint32_t>(b >> 32));
}
float SGRangeProperty::Low() const {
    float l, h;
    Get(l, h);
    return l;
}
float SGRangeProperty::High() const {
    float l, h;
    Get(l, h);
    return h;
}
std::unique_ptr<SGProperty> SGRangeProperty::Clone() const {
    auto copy = std::make_unique<SGRangeProperty>(defaultLow_, defaultHigh_);
    copy->CopyValue(*this);
    return copy;
}
void SGRangeProperty::CopyValueFrom(const SGProperty& other) { CopyValue(static_cast<const SGRangeProperty&>(other)); }
void SGRangeProperty::Write(std::ostream& out) const {
    float l, h;
    Get(l, h);
    SGWriteReal(out, std::isfinite(l) ? l : defaultLow_);
    out.put(' ');
    SGWriteReal(out, std::isfinite(h) ? h : defaultHigh_);
}
void SGRangeProperty::Read(std::istream& in) {
    MarkChanged();
    float l, h;
    Get(l, h);
    float nl = l, nh = h;
    // An end that cannot be read keeps its current value. If only the high end fails, the new low
    // is still stored with the old high, and the stream stays failed.
    if (in >> nl) l = nl;
    if (in && in >> nh) h = nh;
    if (in && (!std::isfinite(l) || !std::isfinite(h))) {
        in.setstate(std::ios::failbit);
        return;
    }
    bits_.store(Pack(l, h), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// eight chars

SG8CharsProperty::SG8CharsProperty(const std::array<std::int8_t, 8>& values) : SGProperty(pk8Chars) {
    SetValues(values);
}
std::int8_t SG8CharsProperty::At(int i) const {
    // Byte i occupies bits 8i to 8i+7; an index outside 0 to 7 reads as 0.
    if (i < 0 || i > 7) return 0;
    return static_cast<std::int8_t>(bits_.load(std::memory_order_relaxed) >> (8 * i));
}
std::array<std::int8_t, 8> SG8CharsProperty::Values() const {
    const std::uint64_t b = bits_.load(std::memory_order_relaxed);
    std::array<std::int8_t, 8> v{};
    for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(b >> (8 * i));
    return v;
}
void SG8CharsProperty::SetAt(int i, std::int8_t v) {
    if (i < 0 || i > 7) return;
    const std::uint64_t mask = std::uint64_t{0xff} << (8 * i);
    std::uint64_t old = bits_.load(std::memory_order_relaxed);
    std::uint64_t next;
    // compare_exchange_weak reloads old on failure, so a concurrent SetAt on another byte is not
    // overwritten.
    do {
        next = (old & ~mask) | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(v)) << (8 * i));
    } while (!bits_.compare_exchange_weak(old, next, std::memory_order_relaxed));
}
void SG8CharsProperty::SetValues(const std::array<std::int8_t, 8>& values) {
    std::uint64_t b = 0;
    for (int i = 0; i < 8; ++i)
        b |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(values[static_cast<std::size_t>(i)])) << (8 * i);
    bits_.store(b, std::memory_order_relaxed);
}
std::unique_ptr<SGProperty> SG8CharsProperty::Clone() const { return std::make_unique<SG8CharsProperty>(Values()); }
void SG8CharsProperty::CopyValueFrom(const SGProperty& other) { CopyValue(static_cast<const SG8CharsProperty&>(other)); }
void SG8CharsProperty::Write(std::ostream& out) const {
    // Eight numbers, each followed by a space, the last one included.
    for (std::int8_t v : Values()) {
        SGWriteInt(out, v);
        out.put(' ');
    }
}
void SG8CharsProperty::Read(std::istream& in) {
    MarkChanged();
    std::array<std::int8_t, 8> v = Values();
    for (auto& e : v) {
        long long n = 0;
        if (!(in >> n)) break;
        // Only the low 8 bits are kept: 255 reads as -1, 256 as 0. A read that stops early keeps
        // the current values of the remaining entries, and those values are still stored.
        e = static_cast<std::int8_t>(static_cast<std::uint8_t>(n & 0xff));
    }
    SetValues(v);
}

// ---------------------------------------------------------------------------
// Text handover

struct SGCStringProperty::Text {
    // Header of a single allocation; the characters and a terminating NUL follow it directly,
    // which is what chars() points at.
    std::size_t length;
    char* chars() { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }

    static const Text* Make(std::string_view s) {
        // Size is header plus length plus one; the block is released with ::operator delete, and
        // no destructor runs.
        void* mem = ::operator new(sizeof(Text) + s.size() + 1);
        Text* t = new (mem) Text{s.size()};
        if (!s.empty()) std::memcpy(t->chars(), s.data(), s.size());  // an empty view may have no data at all
        t->chars()[s.size()] = '\0';
        return t;
    }
    static void Free(const Text* t) { ::operator delete(const_cast<Text*>(t)); }
};

namespace {
// Number of SGAudioReadSection objects alive at this moment, across all threads.
std::atomic<int> gOpenReadSections{0};

struct RetiredTexts {
    std::mutex mutex;  // user-interface side only; the audio thread never touches it
    std::vector<void*> texts;
};
RetiredTexts& Retired() {
    // Allocated once and never deleted, so it outlives other static objects whose destructors may
    // still call Retire.
    static RetiredTexts* r = new RetiredTexts;
    return *r;
}

void Retire(void* text) {
    if (!text) return;
    // A block that started before the exchange may still be reading the old text.
    if (gOpenReadSections.load(std::memory_order_seq_cst) == 0) {
        ::operator delete(text);
        return;
    }
    // A section is open, so the text is queued under the mutex until SGReclaimTexts runs with no
    // section open.
    RetiredTexts& r = Retired();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.texts.push_back(text);
}
}  // namespace

SGAudioReadSection::SGAudioReadSection() { gOpenReadSections.fetch_add(1, std::memory_order_seq_cst); }
SGAudioReadSection::~SGAudioReadSection() { gOpenReadSections.fetch_sub(1, std::memory_order_seq_cst); }

void SGReclaimTexts() {
    RetiredTexts& r = Retired();
    std::lock_guard<std::mutex> lock(r.mutex);
    // All or nothing: while any section is open, the whole queue waits for a later call.
    if (r.texts.empty() || gOpenReadSections.load(std::memory_order_seq_cst) != 0) return;
    for (void* t : r.texts) ::operator delete(t);
    r.texts.clear();
}

std::size_t SGPendingTextCount() {
    RetiredTexts& r = Retired();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.texts.size();
}

SGCStringProperty::~SGCStringProperty() {
    // The destructor takes the pointer out and retires it through the same path as a replacement.
    const Text* t = text_.exchange(nullptr, std::memory_order_acq_rel);
    Retire(const_cast<Text*>(t));
}

std::string_view SGCStringProperty::Value() const {
    // This seq_cst load pairs with the exchange in SetValue and the section counter.
    const Text* t = text_.load(std::memory_order_seq_cst);
    return t ? std::string_view(t->chars(), t->length) : std::string_view();
}

void SGCStringProperty::SetValue(std::string_view s) {
    const Text* current = text_.load(std::memory_order_acquire);
    // Equal text allocates nothing but still marks the property changed.
    if (current && std::string_view(current->chars(), current->length) == s) {
        MarkChanged();
        return;
    }
    // seq_cst pairs with the read section's count: either a block that starts now
    // sees the new text, or Retire sees the block and keeps the old one.
    const Text* old = text_.exchange(Text::Make(s), std::memory_order_seq_cst);
    MarkChanged();
    Retire(const_cast<Text*>(old));
    // Each store also tries to free texts retired by earlier stores.
    SGReclaimTexts();
}

std::unique_ptr<SGProperty> SGCStringProperty::Clone() const {
    auto copy = std::make_unique<SGCStringProperty>();
    // A source that never had text gives a clone that also has none; both read as "".
    if (HasText()) copy->SetValue(Value());
    return copy;
}

void SGCStringProperty::Assign(const SGProperty& other) {
    if (&other == this || other.Kind() != Kind()) return;
    // Through SetValue, which marks the property changed, unlike the other kinds' CopyValue.
    CopyValueFrom(other);
}

void SGCStringProperty::CopyValueFrom(const SGProperty& other) {
    SetValue(static_cast<const SGCStringProperty&>(other).Value());
}

void SGCStringProperty::Write(std::ostream& out) const {
    out.put('"');
    for (char c : Value()) {
        // Backslash and quote are escaped: a"b is written as "a\"b".
        if (c == '\\' || c == '"') out.put('\\');
        out.put(c);
    }
    out.put('"');
}

void SGCStringProperty::Read(std::istream& in) {
    MarkChanged();
    char c;
    if (!SGReadChar(in, c) || c != '"') {
        in.setstate(std::ios::failbit);
        return;
    }
    std::string text;
    for (;;) {
        int ch = in.get();
        if (ch == std::char_traits<char>::eof()) {
            in.setstate(std::ios::failbit);
            return;
        }
        if (ch == '"') break;
        // A backslash makes the next character literal, whatever it is; a backslash at the end of
        // the stream fails.
        if (ch == '\\') {
            ch = in.get();
            if (ch == std::char_traits<char>::eof()) {
                in.setstate(std::ios::failbit);
                return;
            }
        }
        // At most MaxReadLength characters; a longer text fails without changing the stored value.
        if (text.size() >= MaxReadLength) {
            in.setstate(std::ios::failbit);
            return;
        }
        text.push_back(static_cast<char>(ch));
    }
    SetValue(text);
}

// ---------------------------------------------------------------------------
// Registries and lists

void SGPropertyList::Info::Register(const SGSignalProcessor* owner, const SGProperty& member, std::string name,
                                    std::string description, Use use) {
    // Byte distance from the processor's start to the member. Property adds it to another
    // instance's address, which relies on every instance of the class having the same layout.
    const auto offset = reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(owner);
    properties_.push_back({offset, std::move(name), std::move(description), use});
}

int SGPropertyList::Info::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < properties_.size(); ++i)
        if (properties_[i].name == name) return static_cast<int>(i);
    return -1;
}

const SGPropertyList::Info& SGPropertyList::EmptyInfo() {
    // Created once, already initialised, and never freed, so the returned reference stays valid.
    static const Info* info = [] {
        auto* i = new Info;
        i->SetInitialised();
        return i;
    }();
    return *info;
}

SGProperty& SGPropertyList::Property(int i) const {
    if (!info_ || !owner_ || i < 0 || i >= info_->Count()) {
        // A single shared bool serves every out-of-range or unbound access, so a write through it
        // is seen by all such callers.
        static SGBoolProperty* standBy = new SGBoolProperty(false);
        return *standBy;
    }
    return *reinterpret_cast<SGProperty*>(reinterpret_cast<char*>(owner_) + info_->At(i).offset);
}

const std::string& SGPropertyList::Name(int i) const {
    static const std::string none;
    if (!info_ || i < 0 || i >= info_->Count()) return none;
    return info_->At(i).name;
}

const std::string& SGPropertyList::Description(int i) const {
    static const std::string none;
    if (!info_ || i < 0 || i >= info_->Count()) return none;
    return info_->At(i).description;
}

bool SGPropertyList::IsLiveState(int i) const {
    // False for any index outside the list.
    return info_ && i >= 0 && i < info_->Count() && info_->At(i).use == Info::puLiveState;
}

void SGPropertyList::Write(std::ostream& out) const {
    out << "{ ";
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) out << ", ";
        Property(i).Write(out);
    }
    out << " }";
}

void SGPropertyList::Read(std::istream& in, std::string* problem) const {
    auto fail = [&](const std::string& what) {
        in.setstate(std::ios::failbit);
        if (problem) *problem = what;
    };
    char c;
    if (!SGReadChar(in, c) || c != '{') return fail("the property values could not be read");
    if (!SGReadChar(in, c)) return fail("the property values end early");
    int i = 0;
    const int count = Count();
    for (;;) {
        // The loop ends at '}' or once every property has had a value; surplus text is skipped up
        // to the next '}'.
        if (c == '}' || i == count) {
            while (c != '}') {
                if (!SGReadChar(in, c)) return fail("the property values end early");
            }
            return;
        }
        in.putback(c);
        if (IsLiveState(i)) {
            // Checked like any value, then dropped.
            Property(i).Clone()->Read(in);
        } else {
            Property(i).Read(in);
        }
        if (!in) return fail("the value of \"" + Name(i) + "\" could not be read");
        if (!SGReadChar(in, c)) return fail("the property values end early");
        if (c == ',') {
            if (!SGReadChar(in, c)) return fail("the property values end early");
            // i advances only after a comma; after a '}' the loop goes back to the top and ends
            // there.
            ++i;
        } else if (c != '}') {
            // Example: "{ 1; 2 }" fails, naming property 0 as followed by ";".
            return fail("the value of \"" + Name(i) + "\" is followed by \"" + std::string(1, c) + "\"");
        }
    }
}
