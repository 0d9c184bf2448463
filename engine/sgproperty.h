// Typed properties: the settings of a processor that documents and presets
// keep. Each holds one value and a changed mark. The user-interface thread sets
// values without the audio lock; the audio thread takes each change up at the
// start of its next block through the mark. Values and marks are atomics, so a
// value never tears and a mark is never lost: the setter stores the value and
// then raises the mark (release); the audio thread clears the mark and then
// reads the value (acquire), and a value stored meanwhile leaves the mark raised
// for the next block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SGSignalProcessor;

class SGProperty {
public:
    static constexpr std::uint16_t KindMask = 0x3fff;
    static constexpr std::uint16_t ChangedBit = 0x4000;
    enum KindCode : std::uint16_t { pkBool = 0, pkInt = 1, pkDouble = 2, pkRange = 3, pkCString = 5, pk8Chars = 6 };

    virtual ~SGProperty() = default;
    SGProperty(const SGProperty&) = delete;
    SGProperty& operator=(const SGProperty&) = delete;

    // A new property of the same class and value, marked changed.
    virtual std::unique_ptr<SGProperty> Clone() const = 0;
    // Copies the value of a property of the same kind; anything else is ignored.
    // Only the text kind marks itself changed here.
    virtual void Assign(const SGProperty& other);
    // Marks the property changed, then reads the value's text form; a malformed
    // text puts the stream into the failed state.
    virtual void Read(std::istream& in) = 0;
    virtual void Write(std::ostream& out) const = 0;

    std::uint16_t Kind() const { return flags_.load(std::memory_order_relaxed) & KindMask; }
    bool Changed() const { return (flags_.load(std::memory_order_acquire) & ChangedBit) != 0; }
    // Clears the mark and says whether it was set; read the value after this.
    // An unset mark is seen by a plain load: the locked read-modify-write would
    // wait for every store the block has pending, each block, for nothing.
    bool TakeChanged() {
        if ((flags_.load(std::memory_order_acquire) & ChangedBit) == 0) return false;
        return (flags_.fetch_and(static_cast<std::uint16_t>(~ChangedBit), std::memory_order_acq_rel) & ChangedBit) != 0;
    }
    void ClearChanged() { flags_.fetch_and(static_cast<std::uint16_t>(~ChangedBit), std::memory_order_acq_rel); }
    void MarkChanged() { flags_.fetch_or(ChangedBit, std::memory_order_release); }

protected:
    explicit SGProperty(KindCode kind) : flags_(static_cast<std::uint16_t>(kind | ChangedBit)) {}
    // Copies the value of a property known to be of the same class.
    virtual void CopyValueFrom(const SGProperty& other) = 0;

private:
    std::atomic<std::uint16_t> flags_;
};

class SGBoolProperty final : public SGProperty {
public:
    explicit SGBoolProperty(bool value = false) : SGProperty(pkBool), value_(value) {}
    bool Value() const { return value_.load(std::memory_order_relaxed); }
    void SetValue(bool v) { value_.store(v, std::memory_order_relaxed); MarkChanged(); }
    void CopyValue(const SGBoolProperty& other) { value_.store(other.Value(), std::memory_order_relaxed); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    std::atomic<bool> value_;
};

class SGIntProperty final : public SGProperty {
public:
    // A step mask keeps 32 bits rather than a number: its text may also be the
    // unsigned form of those bits (4294967295 for every step on).
    enum Form : std::uint8_t { ifNumber, ifBitMask };
    explicit SGIntProperty(std::int32_t value = 0, Form form = ifNumber) : SGProperty(pkInt), value_(value), form_(form) {}
    Form TextForm() const { return form_; }
    std::int32_t Value() const { return value_.load(std::memory_order_relaxed); }
    void SetValue(std::int32_t v) { value_.store(v, std::memory_order_relaxed); MarkChanged(); }
    void CopyValue(const SGIntProperty& other) { value_.store(other.Value(), std::memory_order_relaxed); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    std::atomic<std::int32_t> value_;
    const Form form_;
};

class SGDoubleProperty final : public SGProperty {
public:
    explicit SGDoubleProperty(double value = 0.0) : SGProperty(pkDouble), value_(value), default_(value) {}
    double Value() const { return value_.load(std::memory_order_relaxed); }
    void SetValue(double v) { value_.store(v, std::memory_order_relaxed); MarkChanged(); }
    void CopyValue(const SGDoubleProperty& other) { value_.store(other.Value(), std::memory_order_relaxed); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    std::atomic<double> value_;
    // Written in place of a value that is not a number or infinite, which no
    // document may hold: the reader refuses such texts.
    const double default_;
};

// Two floats, low then high, exchanged as one 64-bit word.
class SGRangeProperty final : public SGProperty {
public:
    SGRangeProperty(float low = 0.0f, float high = 0.0f)
        : SGProperty(pkRange), bits_(Pack(low, high)), defaultLow_(low), defaultHigh_(high) {}
    float Low() const;
    float High() const;
    void Get(float& low, float& high) const;
    void SetValue(float low, float high) { bits_.store(Pack(low, high), std::memory_order_relaxed); MarkChanged(); }
    void CopyValue(const SGRangeProperty& other) { bits_.store(other.bits_.load(std::memory_order_relaxed), std::memory_order_relaxed); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    static std::uint64_t Pack(float low, float high);
    std::atomic<std::uint64_t> bits_;
    const float defaultLow_, defaultHigh_;  // written in place of non-finite ends
};

// An immutable text handed between threads by pointer. Texts replaced while a
// block may be reading them are freed later, on the user-interface thread.
class SGCStringProperty final : public SGProperty {
public:
    SGCStringProperty() : SGProperty(pkCString) {}
    ~SGCStringProperty() override;
    // The current text ("" when none was ever set). Valid until the next store on
    // the user-interface thread has been followed by SGReclaimTexts.
    std::string_view Value() const;
    std::string String() const { return std::string(Value()); }
    bool HasText() const { return text_.load(std::memory_order_acquire) != nullptr; }
    // Stores the text and marks the property changed, also when the text is unchanged.
    void SetValue(std::string_view text);
    void CopyValue(const SGCStringProperty& other) { SetValue(other.Value()); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Assign(const SGProperty& other) override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

    // Texts longer than this are refused by Read (the stream fails).
    static constexpr std::size_t MaxReadLength = 65536;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    struct Text;
    std::atomic<const Text*> text_{nullptr};
};

// Eight signed 8-bit values in one 64-bit word. The owner sets values one by one
// and then marks the property changed.
class SG8CharsProperty final : public SGProperty {
public:
    SG8CharsProperty() : SGProperty(pk8Chars) {}
    explicit SG8CharsProperty(const std::array<std::int8_t, 8>& values);
    std::int8_t At(int i) const;
    std::array<std::int8_t, 8> Values() const;
    void SetAt(int i, std::int8_t v);               // does not mark
    void SetValues(const std::array<std::int8_t, 8>& values);  // does not mark
    void CopyValue(const SG8CharsProperty& other) { bits_.store(other.bits_.load(std::memory_order_relaxed), std::memory_order_relaxed); }
    std::unique_ptr<SGProperty> Clone() const override;
    void Read(std::istream& in) override;
    void Write(std::ostream& out) const override;

protected:
    void CopyValueFrom(const SGProperty& other) override;

private:
    std::atomic<std::uint64_t> bits_{0};
};

// The properties of one processor class, registered once by name, location and
// description; and the per-instance list that reaches an instance's members.
class SGPropertyList {
public:
    class Info {
    public:
        // A live-state property (a transport command, a play position, a status)
        // is written with the others but never taken back from a document or a
        // preset: opening a patch or recalling a sound must not start a recording.
        enum Use : std::uint8_t { puSetting, puLiveState };
        struct PropertyInfo {
            std::ptrdiff_t offset;  // of the member from the start of the processor
            std::string name;
            std::string description;
            Use use;
        };
        bool Initialised() const { return initialised_; }
        void SetInitialised() { initialised_ = true; }
        // Records where `member` lies inside `owner`; any instance of the class has
        // its property at the same place.
        void Register(const SGSignalProcessor* owner, const SGProperty& member, std::string name,
                      std::string description = {}, Use use = puSetting);
        int Count() const { return static_cast<int>(properties_.size()); }
        const PropertyInfo& At(int i) const { return properties_[static_cast<std::size_t>(i)]; }
        // Index of the first property with this name, or -1.
        int IndexOf(std::string_view name) const;

    private:
        bool initialised_ = false;
        std::vector<PropertyInfo> properties_;
    };

    // The registry of processors without properties.
    static const Info& EmptyInfo();

    void Bind(SGSignalProcessor* owner, const Info* info) {
        owner_ = owner;
        info_ = info;
    }
    const Info& ClassInfo() const { return info_ ? *info_ : EmptyInfo(); }
    int Count() const { return info_ ? info_->Count() : 0; }
    // Property i; an index outside the list yields a shared stand-by bool property.
    SGProperty& Property(int i) const;
    const std::string& Name(int i) const;
    const std::string& Description(int i) const;
    bool IsLiveState(int i) const;
    int IndexOf(std::string_view name) const { return info_ ? info_->IndexOf(name) : -1; }

    // Property group: "{ v0, v1, ... }".
    void Write(std::ostream& out) const;
    // Surplus values are skipped, missing ones leave the rest unchanged; any
    // separator other than "," or "}" fails the stream, and problem (when given)
    // then says what could not be read. Live-state values are read and dropped.
    void Read(std::istream& in, std::string* problem = nullptr) const;

private:
    SGSignalProcessor* owner_ = nullptr;
    const Info* info_ = nullptr;
};

// Blocks run inside a read section. Texts replaced while any section is open are
// kept until a later SGReclaimTexts finds none open.
class SGAudioReadSection {
public:
    SGAudioReadSection();
    ~SGAudioReadSection();
    SGAudioReadSection(const SGAudioReadSection&) = delete;
    SGAudioReadSection& operator=(const SGAudioReadSection&) = delete;
};
// Frees the replaced texts that no block can still be reading. User-interface thread.
void SGReclaimTexts();
// Number of replaced texts waiting to be freed.
std::size_t SGPendingTextCount();

// Text forms shared by properties, presets and documents (always "." as the decimal separator).
void SGWriteReal(std::ostream& out, double value);  // 6 significant digits, %g style
void SGWriteInt(std::ostream& out, long long value);
// Skips white space and reads one character; false at the end of the stream.
bool SGReadChar(std::istream& in, char& c);
