// The property-group, preset and editor-state readers on any text, for a
// processor with one property of every kind: what is read must write out and
// read back to the same text, and every preset read must recall and store.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "framework/contraption.h"
#include "fuzz_support.h"

namespace {
class EveryProperty : public SGSignalProcessor {
public:
    explicit EveryProperty(SGDynSigContext* context) : SGSignalProcessor(context, 1, 1) { SetOutletSignal(0, out_); }
    void Process() override {}
    void RegisterPropertyInfo() override {
        static SGPropertyList::Info info;
        if (!info.Initialised()) {
            info.Register(this, Text, "Text");
            info.Register(this, Level, "Level");
            info.Register(this, Steps, "Steps");
            info.Register(this, On, "On");
            info.Register(this, Span, "Span");
            info.Register(this, Pattern, "Pattern");
            info.Register(this, Other, "Other");
            info.SetInitialised();
        }
        BindProperties(info);
    }
    SGCStringProperty Text;
    SGDoubleProperty Level{0.5};
    SGIntProperty Steps{16};
    SGBoolProperty On{false};
    SGRangeProperty Span{0.25f, 0.75f};
    SG8CharsProperty Pattern;
    SGCStringProperty Other;

private:
    SGSignal out_;
};

std::string Record(TWeavingContraption& c) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    c.WriteRecord(out);
    return out.str();
}

std::unique_ptr<TWeavingContraption> Read(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return std::unique_ptr<TWeavingContraption>(TContraptionFactory::Instance().ReadRecord(&fuzzing::Engine(), in));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        TContraptionFactory::Instance().AddMaker(
            std::make_unique<TMakerTemplate<EveryProperty>>("FuzzEveryProperty", "Effects"));
        return true;
    }();
    (void)registered;
    const std::string record =
        "FuzzEveryProperty FuzzEveryProperty1\t" + std::string(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TWeavingContraption> first = Read(record);
    if (!first) return 0;  // a record that cannot be read whole is refused whole
    const std::string written = Record(*first);
    first.reset();
    std::unique_ptr<TWeavingContraption> second = Read(written);
    if (!second || Record(*second) != written) std::abort();
    for (int i = 0; i < 20; ++i) {
        if (!second->HasPreset(i)) continue;
        second->RecallPreset(i);
        second->StorePreset(i);
    }
    return 0;
}
