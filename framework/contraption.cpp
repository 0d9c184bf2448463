/*
 * Contraptions are the named, saved units of the program: each one owns or borrows a signal
 * processor, keeps PresetCount preset slots over its property list, and has an editor state that
 * remembers the patcher node and the editor window's place. A maker per kind hands out names, with
 * the lowest free "_n" suffix for multi-instance kinds, and registers every contraption with the
 * factory singleton, which also holds the makers and their help. WriteRecord puts out one
 * tab-separated record: kind, name token, properties, presets, an empty "{ }" and the editor
 * state. ReadRecord builds a new contraption from such a record, while ApplyRecord lays one over
 * an existing contraption and touches only the values that differ.
 */
#include "framework/contraption.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <sstream>

// ---------------------------------------------------------------------------
// Editor state

TContraptionFormState::~TContraptionFormState() {
    // An editor still open when the state goes is closed here, so its report through
    // EditorDestroyed reaches a state that still exists.
    if (editor_) editor_->CloseEditor();
}

// Kinds without an editor ignore the call; the editor is created only on the first show, and
// creating it counts as an edit of the contraption (owner marked changed, no preset current).
void TContraptionFormState::ShowEditor() {
    TContraptionMaker* maker = contraption_.Maker();
    if (!maker || !maker->HasEditor()) return;
    if (!editor_) {
        editor_ = maker->CreateEditor(contraption_);
        if (editor_) contraption_.MarkEdited();
    }
    open_ = true;
    if (editor_) {
        // Controls are refreshed from the properties on every show, not only after creation.
        editor_->UpdateControls();
        editor_->ShowInPane();
    }
}

void TContraptionFormState::CloseEditor() {
    if (editor_)
        editor_->CloseEditor();  // reports back through EditorDestroyed
    else
        open_ = false;
}

// The place is stored while editor_ still points at the window; clearing the pointer first would
// make StorePosition do nothing.
void TContraptionFormState::EditorDestroyed() {
    StorePosition();
    editor_ = nullptr;
    open_ = false;
    contraption_.MarkEdited();
}

void TContraptionFormState::StorePosition() {
    if (editor_) editor_->ContentPosition(editorTop, editorLeft);
}

// Example: node at 120,40, editor open at top 50, left 300 gives "{ 120 40 T Z Z 50 300 Z Z Z Z
// }"; the Z fields are placeholders that Read requires but ignores.
void TContraptionFormState::Write(std::ostream& out) {
    StorePosition();
    out << "{ " << nodeX << ' ' << nodeY << ' ' << (open_ ? 'T' : 'F') << " Z Z " << editorTop << ' ' << editorLeft
        << " Z Z Z Z " << " }";
}

// Used when a record is laid over a contraption already in use: unlike a load-time Read, an open
// editor that the record marks closed is closed.
void TContraptionFormState::Apply(std::istream& in) {
    closeFirst_ = true;
    Read(in);
    closeFirst_ = false;
}

void TContraptionFormState::Read(std::istream& in) {
    // Sets failbit on a wrong or missing character, so every early return leaves the stream failed
    // and no field of the state changed.
    auto expect = [&in](char wanted) {
        char c;
        if (!SGReadChar(in, c) || c != wanted) in.setstate(std::ios::failbit);
        return static_cast<bool>(in);
    };
    if (!expect('{')) return;
    int x = 0, y = 0, top = 0, left = 0;
    char flag = 'F';
    if (!(in >> x >> y)) return;
    if (!SGReadChar(in, flag) || (flag != 'T' && flag != 'F')) {
        in.setstate(std::ios::failbit);
        return;
    }
    if (!expect('Z') || !expect('Z')) return;
    if (!(in >> top >> left)) return;
    for (int i = 0; i < 4; ++i)
        if (!expect('Z')) return;
    if (!expect('}')) return;
    // An editor that is to be closed closes before the state takes the place it
    // had, since closing stores the window's own place.
    if (closeFirst_ && flag != 'T' && open_) CloseEditor();
    // Only a record that parsed completely reaches these assignments.
    nodeX = x;
    nodeY = y;
    editorTop = top;
    editorLeft = left;
    readOpen_ = flag == 'T';
    // A plain Read with flag F leaves an editor that is already showing open.
    if (readOpen_) ShowEditor();
}

// ---------------------------------------------------------------------------
// Contraptions

TWeavingContraption::TWeavingContraption(TContraptionHost* owner, TContraptionMaker* maker,
                                         SGSignalProcessor* processor, std::string name, bool ownsProcessor)
    : owner_(owner),
      maker_(maker),
      name_(std::move(name)),
      processor_(processor),
      ownsProcessor_(ownsProcessor),
      editorState_(std::make_unique<TContraptionFormState>(*this)) {
    // Claiming may give an empty name one and adds the contraption to the factory's list; a
    // contraption without a maker is never listed.
    if (maker_) maker_->ClaimName(*this);
    presets_.reserve(PresetCount);
    // Each preset slot is built over the processor's property list, so processor must not be null.
    for (int i = 0; i < PresetCount; ++i) presets_.push_back(std::make_unique<SGPreset>(processor_->Properties()));
}

TWeavingContraption::~TWeavingContraption() {
    // Releasing first frees the name's number and takes the contraption off the factory's list
    // before anything is torn down.
    if (maker_) maker_->ReleaseName(*this);
    // An open window reaches back to the state while it closes, so it closes
    // while the state is still there.
    editorState_->CloseEditor();
    editorState_.reset();
    // The processor is deleted only when this contraption was told it owns it.
    if (ownsProcessor_) delete processor_;
    presets_.clear();
}

// Releasing and claiming again keeps the number bitmap in step with the suffix: renaming "Echo_3"
// to "Echo_7" frees 3 and reserves 7, and an empty name gets a generated one.
void TWeavingContraption::Rename(const std::string& name) {
    if (maker_) maker_->ReleaseName(*this);
    name_ = name;
    if (maker_) maker_->ClaimName(*this);
}

// An empty result means the name is usable. The 199 limit matches what ReadNameToken keeps, and a
// quotation mark or line break would end a quoted token when the name is read back.
std::string TWeavingContraption::NameProblem(const std::string& name) {
    constexpr std::size_t MaxName = 199;  // what a name token holds when it is read
    if (name.empty() || std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }))
        return "A contraption needs a name.";
    if (name.size() > MaxName) return "A contraption's name can have at most 199 characters.";
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '"')
            return "A contraption's name cannot hold quotation marks, tabs or line breaks.";
    if (name.front() == ' ' || name.back() == ' ') return "A contraption's name cannot start or end with a space.";
    return {};
}

bool TWeavingContraption::HasPreset(int i) const {
    return i >= 0 && i < PresetCount && presets_[static_cast<std::size_t>(i)]->IsSet();
}

// Storing or recalling makes that slot current; the next MarkEdited clears it again.
void TWeavingContraption::StorePreset(int i) {
    if (i < 0 || i >= PresetCount) return;
    presets_[static_cast<std::size_t>(i)]->Store();
    currentPreset_ = i;
}

// Every property is written as text before and after the recall, and only those whose text differs
// are marked changed; comparing text works for any property type.
void TWeavingContraption::RecallPreset(int i) {
    if (i < 0 || i >= PresetCount) return;
    const SGPropertyList& list = processor_->Properties();
    std::vector<std::string> before;
    before.reserve(static_cast<std::size_t>(list.Count()));
    for (int p = 0; p < list.Count(); ++p) {
        std::ostringstream text;
        list.Property(p).Write(text);
        before.push_back(text.str());
    }
    presets_[static_cast<std::size_t>(i)]->Recall();
    for (int p = 0; p < list.Count(); ++p) {
        std::ostringstream text;
        list.Property(p).Write(text);
        if (text.str() != before[static_cast<std::size_t>(p)]) list.Property(p).MarkChanged();
    }
    currentPreset_ = i;
}

void TWeavingContraption::ClearPreset(int i) {
    if (i < 0 || i >= PresetCount) return;
    presets_[static_cast<std::size_t>(i)]->Clear();
    // Clearing the current slot leaves no preset current (-1).
    if (currentPreset_ == i) currentPreset_ = -1;
}

SGPreset* TWeavingContraption::Preset(int i) {
    if (i < 0 || i >= PresetCount) return nullptr;
    return presets_[static_cast<std::size_t>(i)].get();
}

// After any edit the stored presets no longer describe the state, so none is current.
void TWeavingContraption::MarkEdited() {
    if (owner_) owner_->SetContraptionChanged();
    currentPreset_ = -1;
}

// ReadRecord and ApplyRecord read the fields back in this same order; a maker-less contraption
// writes an empty kind.
void TWeavingContraption::WriteRecord(std::ostream& out) {
    out << (maker_ ? maker_->KindName() : std::string()) << '\t';
    WriteNameToken(out, name_);
    out << '\t';
    processor_->Properties().Write(out);
    out << '\t' << "{ ";
    for (int i = 0; i < PresetCount; ++i) {
        if (i > 0) out << ", ";
        presets_[static_cast<std::size_t>(i)]->Write(out);
    }
    out << " }" << "{ }";
    editorState_->Write(out);
    out << '\t';
}

// ---------------------------------------------------------------------------
// Makers

TContraptionMaker::TContraptionMaker(std::string kindName, std::string category, bool singleInstance, bool hasEditor)
    : kindName_(std::move(kindName)),
      category_(std::move(category)),
      singleInstance_(singleInstance),
      hasEditor_(hasEditor) {}

TContraptionMaker::~TContraptionMaker() = default;

TContraptionEditor* TContraptionMaker::CreateEditor(TWeavingContraption& contraption) {
    // Null for kinds without an editor or without a creator set.
    if (!hasEditor_ || !editorCreator_) return nullptr;
    return editorCreator_(contraption);
}

namespace {
// The number n of a name ending in "_n" (up to nine digits), or 0.
int TrailingNumber(const std::string& name) {
    // Example: "Echo_12" counts the digits 2 and 1, stops at '_' and gives 12; "Echo12" (no
    // underscore), "Echo_0" and "Echo_2000" (outside 1..1024, the bitmap's range) give 0. Ten or
    // more digits stop the scan on a digit, so they also give 0.
    std::size_t i = name.size();
    int digits = 0;
    while (i > 0 && digits < 9 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) {
        --i;
        ++digits;
    }
    if (digits == 0 || i == 0 || name[i - 1] != '_') return 0;
    const long long n = std::stoll(name.substr(i));
    return (n >= 1 && n <= 1024) ? static_cast<int>(n) : 0;
}
}  // namespace

void TContraptionMaker::ClaimName(TWeavingContraption& c) {
    // A single-instance kind remembers its one contraption and names it after the kind when no
    // name is given; the number bitmap is not used.
    if (singleInstance_) {
        single_ = &c;
        if (c.name_.empty()) c.name_ = kindName_;
    } else if (c.name_.empty()) {
        // Takes the lowest free number: with 1 and 3 taken the new one is named kind_2. With all
        // 1024 taken n stays 0 and the name ends in "_0", which TrailingNumber never reads back.
        int n = 0;
        for (int k = 1; k <= 1024; ++k) {
            if (!numbers_.test(static_cast<std::size_t>(k - 1))) {
                numbers_.set(static_cast<std::size_t>(k - 1));
                n = k;
                break;
            }
        }
        c.name_ = kindName_ + "_" + std::to_string(n);
    } else if (const int n = TrailingNumber(c.name_)) {
        numbers_.set(static_cast<std::size_t>(n - 1));
    }
    TContraptionFactory::Instance().AddContraption(&c);
}

void TContraptionMaker::ReleaseName(TWeavingContraption& c) {
    if (singleInstance_) {
        // Only the remembered instance clears the slot; releasing another contraption of the kind
        // leaves it.
        if (single_ == &c) single_ = nullptr;
    } else if (const int n = TrailingNumber(c.name_)) {
        numbers_.reset(static_cast<std::size_t>(n - 1));
    }
    TContraptionFactory::Instance().RemoveContraption(&c);
}

// ---------------------------------------------------------------------------
// Factory

TContraptionFactory& TContraptionFactory::Instance() {
    // The function-local static makes the build and kind registration happen once, even when first
    // calls come from several threads.
    static TContraptionFactory* factory = [] {
        auto* f = new TContraptionFactory;  // lives until the program ends
        RegisterContraptionKinds(*f);
        return f;
    }();
    return *factory;
}

TContraptionMaker* TContraptionFactory::Maker(int index) const {
    if (index < 0 || index >= MakerCount()) return nullptr;
    return makers_[static_cast<std::size_t>(index)].get();
}

// The help is set on the maker before the factory takes ownership of it.
void TContraptionFactory::AddMaker(std::unique_ptr<TContraptionMaker> maker, TKindHelp help) {
    maker->SetHelp(std::move(help));
    makers_.push_back(std::move(maker));
}

// The first maker whose help has this topic and a non-empty page wins; empty when none does.
std::string TContraptionFactory::HelpPage(int topic) const {
    for (const auto& m : makers_)
        if (m->Help().topic == topic && !m->Help().page.empty()) return m->Help().page;
    return {};
}

TContraptionMaker* TContraptionFactory::FindMaker(std::string_view kindName) const {
    for (const auto& m : makers_)
        if (m->KindName() == kindName) return m.get();
    return nullptr;
}

TWeavingContraption* TContraptionFactory::CreateByKind(TContraptionHost* owner, std::string_view kind,
                                                       const std::string& name) {
    TContraptionMaker* maker = FindMaker(kind);
    return maker ? maker->CreateContraption(owner, name) : nullptr;
}

TWeavingContraption* TContraptionFactory::FindContraption(std::string_view name) const {
    for (TWeavingContraption* c : contraptions_)
        if (c->Name() == name) return c;
    return nullptr;
}

// Removes only the first matching pointer; a pointer not in the list is ignored.
void TContraptionFactory::RemoveContraption(TWeavingContraption* c) {
    auto it = std::find(contraptions_.begin(), contraptions_.end(), c);
    if (it != contraptions_.end()) contraptions_.erase(it);
}

void TContraptionFactory::ResetNumbers() {
    for (const auto& m : makers_) m->ResetNumbers();
}

// Skips leading whitespace, then reads a quoted token up to the closing quote or a line break, or
// a bare token up to the next whitespace. Characters past 199 are consumed but dropped, so the
// stream stays at the next field; end of input before any token fails the stream.
std::string ReadNameToken(std::istream& in) {
    constexpr std::size_t MaxToken = 199;
    std::string token;
    in >> std::ws;
    int ch = in.peek();
    if (ch == std::char_traits<char>::eof()) {
        in.setstate(std::ios::failbit);
        return token;
    }
    if (ch == '"') {
        in.get();
        while ((ch = in.get()) != std::char_traits<char>::eof() && ch != '"' && ch != '\n')
            if (token.size() < MaxToken) token.push_back(static_cast<char>(ch));
        return token;
    }
    while ((ch = in.peek()) != std::char_traits<char>::eof() && !std::isspace(ch)) {
        in.get();
        if (token.size() < MaxToken) token.push_back(static_cast<char>(ch));
    }
    return token;
}

void WriteNameToken(std::ostream& out, const std::string& token) {
    // Tokens holding whitespace are quoted, others written bare, so ReadNameToken reads either
    // back as one token.
    const bool quoted = std::any_of(token.begin(), token.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (quoted) out << '"';
    out << token;
    if (quoted) out << '"';
}

// Kind and name are read only to move past them; a failure partway leaves the values applied so
// far in place.
bool TWeavingContraption::ApplyRecord(std::istream& in) {
    ReadNameToken(in);
    ReadNameToken(in);
    if (!in) return false;
    // The values are read into a scratch slot first, so that only those that
    // differ reach the processor.
    const SGPropertyList& list = processor_->Properties();
    SGPreset values(list);
    values.Read(in);
    if (!in) return false;
    bool changed = false;
    for (int i = 0; values.IsSet() && i < list.Count(); ++i) {
        // Properties flagged as live state are left as they are now, whatever the record holds.
        if (list.IsLiveState(i)) continue;
        std::ostringstream now, wanted;
        list.Property(i).Write(now);
        values.Value(i).Write(wanted);
        if (now.str() == wanted.str()) continue;
        list.Property(i).Assign(values.Value(i));
        list.Property(i).MarkChanged();
        changed = true;
    }
    // PropertiesChanged runs once for the whole record, and only when some value differed.
    if (changed) processor_->PropertiesChanged();

    char open, next;
    if (!SGReadChar(in, open) || !SGReadChar(in, next) || open != '{') return false;
    // "{ }" means no presets are stored; otherwise the character read past the brace is put back
    // so the first preset reads from its start.
    if (next != '}') {
        in.putback(next);
        for (int i = 0; i < PresetCount; ++i) {
            presets_[static_cast<std::size_t>(i)]->Read(in);
            char separator;
            if (!in || !SGReadChar(in, separator)) return false;
        }
    }
    char a, b;
    if (!SGReadChar(in, a) || !SGReadChar(in, b) || a != '{' || b != '}') return false;
    editorState_->Apply(in);
    if (!in) return false;
    // The editor's controls are refreshed only when the record changed a value.
    if (changed && editorState_->Editor()) editorState_->Editor()->UpdateControls();
    return true;
}

TWeavingContraption* TContraptionFactory::ReadRecord(TContraptionHost* owner, std::istream& in,
                                                     std::string* problem) {
    auto fail = [&](const std::string& what) {
        in.setstate(std::ios::failbit);
        if (problem) *problem = what;
    };
    const std::string kind = ReadNameToken(in);
    const std::string name = ReadNameToken(in);
    if (!in) {
        fail("the kind and name could not be read");
        return nullptr;
    }
    if (!FindMaker(kind)) {
        fail("\"" + kind + "\" is not a kind of contraption");
        return nullptr;
    }
    TWeavingContraption* c = CreateByKind(owner, kind, name);
    if (!c) {
        fail("a second " + kind + " is not allowed");
        return nullptr;
    }
    // A record is taken whole or not at all: a contraption with half its values
    // would be saved back as if it were the one the file held.
    std::unique_ptr<TWeavingContraption> record(c);
    SGSignalProcessor* p = c->Processor();
    std::string why;
    // On any failure from here, record deletes the half-read contraption, and its destructor
    // releases the name and takes it off the factory's list.
    p->Properties().Read(in, &why);
    if (!in) {
        fail(why);
        return nullptr;
    }
    p->PropertiesChanged();
    char open, next;
    if (!SGReadChar(in, open) || !SGReadChar(in, next) || open != '{') {
        fail("the presets could not be read");
        return nullptr;
    }
    if (next != '}') {
        in.putback(next);
        for (int i = 0; i < PresetCount; ++i) {
            c->Preset(i)->Read(in, &why);
            if (!in) {
                fail("preset " + std::to_string(i + 1) + ": " + why);
                return nullptr;
            }
            char separator;
            // Between presets the separator must be ',' and after the last one '}', so a record
            // with too few or too many presets is refused.
            if (!SGReadChar(in, separator) || separator != (i + 1 < PresetCount ? ',' : '}')) {
                fail("the presets could not be read");
                return nullptr;
            }
        }
    }
    char a, b;
    if (!SGReadChar(in, a) || !SGReadChar(in, b) || a != '{' || b != '}') {
        fail("the presets are not followed by \"{ }\"");
        return nullptr;
    }
    c->EditorState().Read(in);
    if (!in) {
        fail("the patcher position and editor state could not be read");
        return nullptr;
    }
    // Ownership passes to the caller only once every field was read.
    return record.release();
}
